/*
 * Turns the bytes of a keyed archive into text by one recursive walk that appends to m_text. dump
 * checks the outline and starts the walk; writeEntry puts down indent and label, and writeValue
 * either writes a scalar, opens a container or hands a UID to writeUid, which looks it up in the
 * object table. Members come back through writeEntry one level deeper. Containers share m_visits:
 * enter marks one open, and its caller marks it done after the last member. Whoever writes a value
 * also ends its line.
 */
#include "ArchiveDumper.h"
#include "TextFormat.h"
#include <charconv>
#include <cstdio>
#include <platform/base/CalendarDate.h>

using namespace Base;

namespace {

constexpr size_t dataPreview = 32;

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 stays "0.1". Such a text has at most 24 characters, so the buffer
// always suffices. No terminator is written, hence the end pointer.
std::string realText(double value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string counted(size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string memberLabel(size_t index)
{
    std::string label(1, '[');
    label += std::to_string(index);
    label += ']';
    return label;
}

std::string dateText(double seconds)
{
    return CalendarDate(seconds).description();
}

} // namespace

std::optional<ArchiveDumper::Tree> ArchiveDumper::dump(std::span<uint8_t const> bytes)
{
    auto reader = Reader::create(bytes);
    if (!reader)
        return std::nullopt;
    auto root = reader->dictionaryValue(reader->topObject());
    if (!root)
        return std::nullopt;
    auto objectsRef = reader->find(*root, "$objects");
    auto topRef = reader->find(*root, "$top");
    if (!objectsRef || !topRef)
        return std::nullopt;
    auto objects = reader->arrayValue(*objectsRef);
    if (!objects || !reader->dictionaryValue(*topRef))
        return std::nullopt;

    ArchiveDumper dumper(*reader, *objects);
    for (size_t i = 0; i < root->count(); ++i) {
        auto key = dumper.keyText(root->keys.at(i));
        auto value = root->values.at(i);
        // The table is recognised by its reference, not its key. With 12 objects the line reads
        // "$objects: 12 objects, shown from $top"; walking it here would mark its containers done
        // before "$top" could show them in place.
        if (value == *objectsRef) {
            dumper.m_text
                += key + ": " + counted(objects->count(), "object", "objects") + ", shown from $top\n";
            continue;
        }
        dumper.writeEntry(0, key, value);
    }
    return Tree { std::move(dumper.m_text), dumper.m_cutAtMaxDepth };
}

// Indents two spaces a level, so depth 3 starts with six. The label is passed on because
// writeValue needs it to recognise "NS.time".
void ArchiveDumper::writeEntry(size_t depth, std::string_view label, Ref value)
{
    m_text.append(depth * 2, ' ');
    m_text += label;
    m_text += ": ";
    writeValue(value, depth, label);
}

// Call it after the heading and before its newline. After true, the caller must end the line,
// write the members and set Done; after false, the line is already complete.
bool ArchiveDumper::enter(Ref ref, size_t depth)
{
    if (ref >= m_visits.size()) {
        m_text += " (unreadable)\n";
        return false;
    }
    switch (m_visits[ref]) {
    case Visit::Open:
        m_text += " (cycle: refers back to an object being shown)\n";
        return false;
    case Visit::Done:
        m_text += " (shown above)\n";
        return false;
    case Visit::New:
        break;
    }
    // Tested after the visit state, so a container already seen is reported as such even at the
    // limit. With a limit of 200, a container at depth 199 still opens; its members at 200 are
    // written if scalar and refused if containers. A refused one stays New, so a shallower
    // reference met later can still show it.
    if (depth >= maxDepth) {
        m_text += " (nested too deep, not shown)\n";
        m_cutAtMaxDepth = true;
        return false;
    }
    m_visits[ref] = Visit::Open;
    return true;
}

void ArchiveDumper::writeValue(Ref ref, size_t depth, std::string_view label)
{
    switch (m_reader.typeOf(ref)) {
    case Reader::Type::Uid:
        if (auto uid = m_reader.uidValue(ref)) {
            writeUid(*uid, depth);
            return;
        }
        break;
    case Reader::Type::Array:
    case Reader::Type::Set: {
        auto members = m_reader.arrayValue(ref);
        if (!members)
            break;
        auto const& list = *members;
        // The count precedes enter, so a refused container still tells its size, as in "array, 3
        // members (shown above)".
        m_text += m_reader.typeOf(ref) == Reader::Type::Set ? "set, " : "array, ";
        m_text += counted(list.count(), "member", "members");
        if (!enter(ref, depth))
            return;
        m_text += '\n';
        for (size_t i = 0; i < list.count(); ++i)
            writeEntry(depth + 1, memberLabel(i), list.at(i));
        m_visits[ref] = Visit::Done;
        return;
    }
    case Reader::Type::Dictionary: {
        auto entries = m_reader.dictionaryValue(ref);
        if (!entries)
            break;
        auto const& dictionary = *entries;
        m_text += "dictionary, " + counted(dictionary.count(), "entry", "entries");
        if (!enter(ref, depth))
            return;
        m_text += '\n';
        for (size_t i = 0; i < dictionary.count(); ++i)
            writeEntry(depth + 1, keyText(dictionary.keys.at(i)), dictionary.values.at(i));
        m_visits[ref] = Visit::Done;
        return;
    }
    default:
        break;
    }
    // Also reached by containers and UIDs that could not be read, for which scalarText has
    // "<unreadable object>". Values reached through writeUid come with an empty label, so only a
    // real stored directly under "NS.time" gets a date.
    m_text += scalarText(ref);
    // Archived dates count seconds from the reference date.
    if (auto seconds = m_reader.realValue(ref); seconds && label == "NS.time")
        m_text += " (" + dateText(*seconds) + ")";
    m_text += '\n';
}

void ArchiveDumper::writeUid(uint64_t uid, size_t depth)
{
    // Compared at the full 64 bits before the cast to size_t, which could otherwise cut a huge UID
    // down to a valid index. With 10 objects, 9 is the last UID that resolves.
    if (uid >= m_objects.count()) {
        m_text += '#';
        m_text += std::to_string(uid);
        m_text += " (no such object)\n";
        return;
    }
    auto ref = m_objects.at(size_t(uid));
    // A cached entry that is no instance, a dictionary without "$class", goes on to the plain
    // writing below without being classified again.
    if (auto found = m_instances.find(ref); found != m_instances.end()) {
        if (found->second.isInstance) {
            writeInstance(uid, ref, found->second, depth);
            return;
        }
    } else if (auto dictionary = m_reader.dictionaryValue(ref)) {
        if (auto const& instance = instanceAt(ref, *dictionary); instance.isInstance) {
            writeInstance(uid, ref, instance, depth);
            return;
        }
    }
    // A plain value stored in "$objects": "$null", a string, a number.
    if (uid == 0 && m_reader.stringEquals(ref, "$null")) {
        m_text += "$null\n";
        return;
    }
    // A UID stored in "$objects" names another object: followed as a
    // container is, so that a chain of them ends.
    if (m_reader.typeOf(ref) == Reader::Type::Uid) {
        m_text += '#';
        m_text += std::to_string(uid);
        m_text += " ->";
        if (!enter(ref, depth))
            return;
        m_text += ' ';
        // Stays on the same line but counts as a level, so a long chain stops at maxDepth. If slot
        // 4 holds UID 4, the line reads "#4 -> #4 -> (cycle: ...)".
        writeValue(ref, depth + 1, {});
        m_visits[ref] = Visit::Done;
        return;
    }
    writeValue(ref, depth, {});
}

ArchiveDumper::Instance const& ArchiveDumper::instanceAt(Ref ref, Reader::DictionaryView const& object)
{
    Instance instance;
    instance.isInstance = m_reader.find(object, "$class").has_value();
    if (instance.isInstance) {
        instance.className = className(object);
        // Dictionaries pair "NS.keys" with "NS.objects"; lists have "NS.objects" alone.
        auto keysRef = m_reader.find(object, "NS.keys");
        auto valuesRef = m_reader.find(object, "NS.objects");
        bool hasKeys = false;
        bool hasValues = false;
        if (auto list = keysRef ? m_reader.arrayValue(*keysRef) : std::nullopt) {
            instance.keys = *list;
            hasKeys = true;
        }
        if (auto list = valuesRef ? m_reader.arrayValue(*valuesRef) : std::nullopt) {
            instance.values = *list;
            hasValues = true;
        }
        // writeInstance uses one index for both lists, so the counts must match. Three keys with
        // two values make neither a dictionary nor a list, and both lists are then shown as
        // ordinary fields.
        instance.isDictionary = hasKeys && hasValues && instance.keys.count() == instance.values.count();
        instance.isList = !keysRef && hasValues;
    }
    // Keyed by reference, since several UIDs may lead to one object. writeInstance holds the
    // returned reference while nested objects add entries; unordered_map keeps references to its
    // elements valid when it grows.
    return m_instances.emplace(ref, std::move(instance)).first->second;
}

void ArchiveDumper::writeInstance(uint64_t uid, Ref ref, Instance const& instance, size_t depth)
{
    m_text += instance.className;
    m_text += " #";
    m_text += std::to_string(uid);
    if (instance.isDictionary) {
        m_text += ", ";
        m_text += counted(instance.values.count(), "entry", "entries");
    } else if (instance.isList) {
        m_text += ", ";
        m_text += counted(instance.values.count(), "member", "members");
    }
    if (!enter(ref, depth))
        return;
    m_text += '\n';
    auto object = m_reader.dictionaryValue(ref);
    for (size_t i = 0; object && i < object->count(); ++i) {
        auto key = object->keys.at(i);
        if (m_reader.stringEquals(key, "$class"))
            continue;
        // These lists are left out here because their contents follow below as entries.
        if (instance.isDictionary
            && (m_reader.stringEquals(key, "NS.keys") || m_reader.stringEquals(key, "NS.objects")))
            continue;
        if (instance.isList && m_reader.stringEquals(key, "NS.objects"))
            continue;
        writeEntry(depth + 1, keyText(key), object->values.at(i));
    }
    if (instance.isDictionary) {
        for (size_t i = 0; i < instance.values.count(); ++i) {
            // Keys are archived objects too, strings as a rule.
            std::string label("<key>");
            // A key is usually a UID, followed one step into the table. If it does not lead to a
            // string, the label stays "<key>" and the value is shown all the same.
            auto key = instance.keys.at(i);
            if (auto keyUid = m_reader.uidValue(key); keyUid && *keyUid < m_objects.count())
                key = m_objects.at(size_t(*keyUid));
            if (auto text = m_reader.stringValue(key))
                label = *text;
            writeEntry(depth + 1, label, instance.values.at(i));
        }
    } else if (instance.isList) {
        for (size_t i = 0; i < instance.values.count(); ++i)
            writeEntry(depth + 1, memberLabel(i), instance.values.at(i));
    }
    // Set only after the members, so that a reference from within still finds Open and is reported
    // as a cycle.
    m_visits[ref] = Visit::Done;
}

std::string ArchiveDumper::keyText(Ref ref) const
{
    auto text = m_reader.stringValue(ref);
    return text ? *text : "<key that is not a string>";
}

// Goes from the object's "$class" UID to the class description and its "$classname". A failure at
// any step gives the placeholder, so the object's fields are still shown.
std::string ArchiveDumper::className(Reader::DictionaryView const& object) const
{
    auto classRef = m_reader.find(object, "$class");
    auto uid = classRef ? m_reader.uidValue(*classRef) : std::nullopt;
    if (!uid || *uid >= m_objects.count())
        return "<unknown class>";
    auto description = m_reader.dictionaryValue(m_objects.at(size_t(*uid)));
    auto nameRef = description ? m_reader.find(*description, "$classname") : std::nullopt;
    auto name = nameRef ? m_reader.stringValue(*nameRef) : std::nullopt;
    return name ? *name : "<unknown class>";
}

std::string ArchiveDumper::scalarText(Ref ref) const
{
    switch (m_reader.typeOf(ref)) {
    case Reader::Type::Null:
        return "null";
    case Reader::Type::Boolean:
        if (auto value = m_reader.booleanValue(ref))
            return *value ? "true" : "false";
        break;
    case Reader::Type::Integer:
        if (auto value = m_reader.integerValue(ref))
            return std::to_string(*value);
        return "<integer too large>";
    case Reader::Type::Real:
        if (auto value = m_reader.realValue(ref))
            return realText(*value);
        break;
    case Reader::Type::Date:
        if (auto value = m_reader.dateValue(ref))
            return "date " + dateText(*value);
        break;
    case Reader::Type::Data:
        if (auto bytes = m_reader.dataValue(ref)) {
            std::string text = "data of " + std::to_string(bytes->size()) + " bytes";
            if (bytes->empty())
                return text;
            text += ": ";
            char hex[3];
            // For 40 bytes this writes the first 32 as 64 hex digits, and "..." follows; exactly
            // 32 bytes get no dots.
            for (size_t i = 0; i < bytes->size() && i < dataPreview; ++i) {
                std::snprintf(hex, sizeof hex, "%02x", (*bytes)[i]);
                text += hex;
            }
            if (bytes->size() > dataPreview)
                text += "...";
            return text;
        }
        break;
    case Reader::Type::String:
        if (auto text = m_reader.stringValue(ref))
            return quoted(*text);
        break;
    default:
        break;
    }
    return "<unreadable object>";
}
