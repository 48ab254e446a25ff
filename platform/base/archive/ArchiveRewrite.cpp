#include <platform/base/archive/internal/ArchiveRewrite.h>
#include <platform/base/archive/internal/ArchiveWriter.h>

namespace Base {

namespace ArchiveWriting {

namespace {

// Writes an archive again from its own objects, taking the steps that
// archiving what it decodes to would take (the same Archive, the same calls
// in the same order), so that comparing the result with the archive tells
// whether it is in the form the archiver writes. Only what an ArchiveShape
// describes is taken, and only where decoding it keeps every value as the
// file has it: no value dropped, none made anew (a default zone or format),
// no object met while it is being written. Anything else stops the rewrite,
// which then says nothing about the archive. Objects are known by their
// property-list object, as the unarchiver shares what one object decodes to
// between the UIDs that name it; time zones are the zones themselves, as
// TimeZone::named() gives them, for the archiver tells zones apart by
// address.
class Rewrite {
public:
    using FileRef = BinaryPropertyListReader::Ref;

    Rewrite(
        Archive& archive, BinaryPropertyListReader const& reader, KeyedArchiver& coder, size_t memberBudget)
        : m_archive(archive)
        , m_reader(reader)
        , m_coder(coder)
        , m_memberBudget(memberBudget)
    { }

    std::optional<std::vector<uint8_t>> run(ArchiveShape const& root)
    {
        auto top = m_reader.dictionaryValue(m_reader.topObject());
        if (!top)
            return std::nullopt;
        auto objectsRef = m_reader.find(*top, "$objects");
        auto topRef = m_reader.find(*top, "$top");
        if (!objectsRef || !topRef)
            return std::nullopt;
        auto objects = m_reader.arrayValue(*objectsRef);
        auto topDictionary = m_reader.dictionaryValue(*topRef);
        if (!objects || !topDictionary || objects->count() >= std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        auto rootRef = m_reader.find(*topDictionary, "root");
        if (!rootRef)
            return std::nullopt;
        m_objects = *objects;
        m_made.assign(m_reader.objectCount(), Made {});
        m_targets.assign(m_reader.objectCount(), 0);
        m_nameOfKey.assign(m_reader.objectCount(), 0);
        // Every name is known before the first key is, so that no key is
        // taken for none of them while its name is still to come.
        m_names.assign(std::begin(archiveKeyNames), std::end(archiveKeyNames));
        if (!addMemberNames(root))
            return std::nullopt;
        ArchiveShape const* const roots[] = { &root };
        Ref written = object(*rootRef, roots);
        if (written == noRef)
            return std::nullopt;
        return m_archive.finish(written);
    }

private:
    enum class Seen : uint8_t {
        No,
        Writing,
        Object,
        List,
        Date,
        Zone,
        Dictionary,
        Text,
        Scalar,
    };
    // What a property-list object was written as: its UID (the reference
    // of a number or boolean, an index into m_zones for a zone).
    struct Made {
        uint32_t value { 0 };
        Seen seen { Seen::No };
        ArchiveShape const* shape { nullptr };
    };
    enum class ClassKind : uint8_t {
        Other,
        Array,
        MutableArray,
        Dictionary,
        MutableDictionary,
        CalendarDate,
        TimeZone,
        Registered,
    };
    struct ClassOf {
        ClassKind kind { ClassKind::Other };
        ClassInfo const* info { nullptr };
    };
    // The key names asked for are numbered: the platform's own as their
    // ArchiveKeys, then the shapes' own.
    static constexpr size_t maxNames = 32;
    static constexpr uint8_t noName = 0xFF;
    static constexpr FileRef noValue = FileRef(-1);
    // A dictionary's values by name: for each name, the value of its first
    // key with that text, or noValue.
    struct Values {
        std::array<FileRef, maxNames> refs;
        FileRef operator[](ArchiveKey key) const { return refs[size_t(key)]; }
        FileRef operator[](uint8_t name) const { return refs[name]; }
    };
    // Far below the unarchiver's limit, which shapes do not come near.
    static constexpr size_t maxDepth = 64;
    static constexpr size_t maxClasses = 64;

    // The object a UID value names, and what was made of it; null for UID 0
    // and for anything that is not a UID naming an object.
    Made* target(FileRef valueRef, FileRef& ref)
    {
        if (valueRef < m_targets.size() && m_targets[valueRef] != 0) {
            ref = m_targets[valueRef] - 1;
            return &m_made[ref];
        }
        auto uid = m_reader.uidValue(valueRef);
        if (!uid || *uid == 0 || *uid >= m_objects.count())
            return nullptr;
        ref = m_objects.at(*uid);
        if (ref >= m_made.size())
            return nullptr;
        if (valueRef < m_targets.size())
            m_targets[valueRef] = uint32_t(ref + 1);
        return &m_made[ref];
    }

    bool addMemberNames(ArchiveShape const& shape)
    {
        for (auto const& member : shape.members) {
            if (nameOf(member) == noName) {
                // Members of several shapes may share a name.
                auto same = std::find(m_names.begin(), m_names.end(), member.key);
                if (same == m_names.end()) {
                    if (m_names.size() >= maxNames)
                        return false;
                    same = m_names.insert(m_names.end(), member.key);
                }
                m_memberNames.emplace_back(&member, uint8_t(same - m_names.begin()));
            }
            for (auto const* element : member.elements) {
                if (element != &shape && !addMemberNames(*element))
                    return false;
            }
        }
        return true;
    }

    uint8_t nameOf(ArchiveShape::Member const& member) const
    {
        for (auto const& [which, name] : m_memberNames) {
            if (which == &member)
                return name;
        }
        return noName;
    }

    // Reads the values of the names in one pass over the keys. Each key
    // string is compared with the names once; keys are mostly shared.
    void read(BinaryPropertyListReader::DictionaryView const& dictionary, Values& values)
    {
        values.refs.fill(noValue);
        for (size_t i = 0; i < dictionary.count(); ++i) {
            FileRef key = dictionary.keys.at(i);
            uint8_t name = noName;
            if (key < m_nameOfKey.size() && m_nameOfKey[key] != 0) {
                name = m_nameOfKey[key] == noName ? noName : uint8_t(m_nameOfKey[key] - 1);
            } else {
                for (size_t each = 0; each < m_names.size(); ++each) {
                    if (m_reader.stringEquals(key, m_names[each])) {
                        name = uint8_t(each);
                        break;
                    }
                }
                if (key < m_nameOfKey.size())
                    m_nameOfKey[key] = name == noName ? noName : uint8_t(name + 1);
            }
            if (name != noName && values.refs[name] == noValue)
                values.refs[name] = dictionary.values.at(i);
        }
    }

    ClassOf classOf(Values const& values)
    {
        auto classUid = values[ArchiveKey::Class] == noValue ? std::nullopt
                                                             : m_reader.uidValue(values[ArchiveKey::Class]);
        if (!classUid)
            return {};
        for (auto const& known : m_classes) {
            if (known.first == *classUid)
                return known.second;
        }
        // A session has a handful of classes; a file of many is none the
        // shapes describe, and is not searched through again and again.
        if (m_classes.size() >= maxClasses)
            return {};
        ClassOf found;
        if (*classUid < m_objects.count()) {
            auto description = m_reader.dictionaryValue(m_objects.at(*classUid));
            auto nameRef = description ? m_reader.find(*description, "$classname") : std::nullopt;
            auto name = nameRef ? m_reader.stringValue(*nameRef) : std::nullopt;
            if (name)
                found = classNamed(*name);
        }
        m_classes.emplace_back(*classUid, found);
        return found;
    }

    // As the unarchiver tells classes apart: the platform's own names first.
    static ClassOf classNamed(std::string_view name)
    {
        static std::pair<std::string_view, ClassKind> const platformKinds[] = {
            { "NSArray", ClassKind::Array },
            { "NSMutableArray", ClassKind::MutableArray },
            { "NSDictionary", ClassKind::Dictionary },
            { "NSMutableDictionary", ClassKind::MutableDictionary },
            { "NSCalendarDate", ClassKind::CalendarDate },
            { "NSTimeZone", ClassKind::TimeZone },
            { "NSLocalTimeZone", ClassKind::TimeZone },
            { "NSDate", ClassKind::Other },
            { "NSString", ClassKind::Other },
            { "NSMutableString", ClassKind::Other },
            { "NSData", ClassKind::Other },
            { "NSMutableData", ClassKind::Other },
            { "NSNull", ClassKind::Other },
        };
        for (auto const& [platformName, kind] : platformKinds) {
            if (platformName == name)
                return { kind, nullptr };
        }
        if (auto const* info = ClassRegistry::find(name); info && info->isDecodable())
            return { ClassKind::Registered, info };
        return {};
    }

    bool takeMembers(size_t count)
    {
        if (count > m_memberBudget)
            return false;
        m_memberBudget -= count;
        return true;
    }

    // An object met through a UID value: made before as `seen` (its Made
    // then says what it was made as), or met for the first time, with its
    // dictionary's values read and its class found; anything else fails.
    enum class Meeting : uint8_t {
        Fails,
        Again,
        First,
    };
    struct Met {
        FileRef ref { 0 };
        Made* made { nullptr };
        Values values;
        ClassOf type;
    };
    Meeting meet(FileRef valueRef, Seen seen, Met& met)
    {
        met.made = target(valueRef, met.ref);
        if (!met.made)
            return Meeting::Fails;
        if (met.made->seen == seen)
            return Meeting::Again;
        if (met.made->seen != Seen::No)
            return Meeting::Fails;
        auto dictionary = m_reader.dictionaryValue(met.ref);
        if (!dictionary)
            return Meeting::Fails;
        read(*dictionary, met.values);
        met.type = classOf(met.values);
        return Meeting::First;
    }

    // An object of one of the shapes, as the object of its class decoded
    // from it writes itself.
    Ref object(FileRef valueRef, std::span<ArchiveShape const* const> shapes)
    {
        Met met;
        switch (meet(valueRef, Seen::Object, met)) {
        case Meeting::Fails:
            return noRef;
        case Meeting::Again:
            if (std::find(shapes.begin(), shapes.end(), met.made->shape) == shapes.end())
                return noRef;
            return m_archive.refForUid(met.made->value);
        case Meeting::First:
            break;
        }
        auto found = std::find_if(shapes.begin(), shapes.end(),
            [&](ArchiveShape const* shape) { return shape->info == met.type.info; });
        if (met.type.kind != ClassKind::Registered || found == shapes.end() || m_depth >= maxDepth)
            return noRef;
        auto const& shape = **found;
        auto const& values = met.values;
        auto ref = met.ref;
        met.made->seen = Seen::Writing;
        ++m_depth;
        Uid written = m_archive.newUid(0);
        m_archive.beginObject();
        for (auto const& member : shape.members) {
            uint8_t name = nameOf(member);
            FileRef valueAt = name == noName ? noValue : values[name];
            Ref value = noRef;
            switch (member.value) {
            case ArchiveShape::Value::ObjectList:
                if (valueAt != noValue)
                    value = list(valueAt, member.elements);
                break;
            case ArchiveShape::Value::StringOrNothing:
                value = stringOrNothing(valueAt);
                break;
            case ArchiveShape::Value::CalendarDate:
                if (valueAt != noValue)
                    value = date(valueAt);
                break;
            case ArchiveShape::Value::Dictionary:
                if (valueAt != noValue)
                    value = dictionaryOfScalars(valueAt);
                break;
            }
            if (value == noRef)
                return noRef;
            m_archive.addValue(member.key, value);
        }
        m_archive.objects[written] = m_archive.endObject(*shape.info);
        --m_depth;
        m_made[ref] = { written, Seen::Object, &shape };
        return m_archive.refForUid(written);
    }

    // The list is written as a list of the decoded objects, by encodeArray():
    // always a new, mutable array.
    Ref list(FileRef valueRef, std::span<ArchiveShape const* const> elements)
    {
        // A list is met once: archiving a session makes a new one.
        Met met;
        if (meet(valueRef, Seen::List, met) != Meeting::First)
            return noRef;
        auto kind = met.type.kind;
        if ((kind != ClassKind::Array && kind != ClassKind::MutableArray)
            || met.values[ArchiveKey::Objects] == noValue)
            return noRef;
        BinaryPropertyListReader::RefList members;
        if (auto list = m_reader.arrayValue(met.values[ArchiveKey::Objects]))
            members = *list;
        else
            return noRef;
        if (!takeMembers(members.count()))
            return noRef;
        met.made->seen = Seen::List;
        return m_archive.refForList(members.count(), Mutability::Mutable,
            [&](size_t index) { return object(members.at(index), elements); });
    }

    Ref stringOrNothing(FileRef valueRef)
    {
        if (valueRef == noValue)
            return m_archive.refForUid(0);
        auto uid = m_reader.uidValue(valueRef);
        if (!uid)
            return noRef;
        if (*uid == 0)
            return m_archive.refForUid(0);
        FileRef ref = 0;
        auto* made = target(valueRef, ref);
        if (!made || !isText(ref, *made))
            return noRef;
        return m_archive.refForUid(textUid(ref, *made));
    }

    // Whether the object is a plain string; checked before textUid(), which
    // writes it. What the reader types as a string always reads as text.
    bool isText(FileRef ref, Made const& made) const
    {
        if (made.seen == Seen::Text)
            return true;
        return made.seen == Seen::No && m_reader.typeOf(ref) == BinaryPropertyListReader::Type::String;
    }

    // The UID of a plain string's text, written when it is new.
    Uid textUid(FileRef ref, Made& made)
    {
        if (made.seen == Seen::Text)
            return made.value;
        Uid written = m_archive.textSlotFor(*m_reader.stringValue(ref)).uid;
        made = { written, Seen::Text, nullptr };
        return written;
    }

    Ref date(FileRef valueRef)
    {
        Met met;
        if (auto meeting = meet(valueRef, Seen::Date, met); meeting != Meeting::First)
            return meeting == Meeting::Again ? m_archive.refForUid(met.made->value) : noRef;
        auto const& values = met.values;
        if (met.type.kind != ClassKind::CalendarDate || values[ArchiveKey::Time] == noValue
            || values[ArchiveKey::TimeZone] == noValue || values[ArchiveKey::Format] == noValue)
            return noRef;
        auto time = m_reader.realValue(values[ArchiveKey::Time]);
        if (!time || !std::isfinite(*time))
            return noRef;
        FileRef format = 0;
        auto* formatMade = target(values[ArchiveKey::Format], format);
        if (!formatMade || !isText(format, *formatMade))
            return noRef;
        met.made->seen = Seen::Writing;
        auto const* zone = timeZone(values[ArchiveKey::TimeZone]);
        if (!zone)
            return noRef;
        Uid written = m_archive.newUid(0);
        m_archive.beginObject();
        m_archive.encodeCalendarDate(
            *time, zone, [&] { return textUid(format, m_made[format]); }, m_coder);
        m_archive.objects[written] = m_archive.endObject(CalendarDate::staticClassInfo());
        m_made[met.ref] = { written, Seen::Date, nullptr };
        return m_archive.refForUid(written);
    }

    TimeZone const* timeZone(FileRef valueRef)
    {
        Met met;
        if (auto meeting = meet(valueRef, Seen::Zone, met); meeting != Meeting::First)
            return meeting == Meeting::Again ? m_zones[met.made->value].get() : nullptr;
        auto const& values = met.values;
        if (met.type.kind != ClassKind::TimeZone || values[ArchiveKey::Data] != noValue
            || values[ArchiveKey::ZoneName] == noValue)
            return nullptr;
        FileRef nameAt = 0;
        auto* nameMade = target(values[ArchiveKey::ZoneName], nameAt);
        if (!nameMade || !isText(nameAt, *nameMade))
            return nullptr;
        // Kept for the whole rewrite, as the decoded dates would keep them,
        // so that a name met again gives the same zone.
        m_zones.push_back(TimeZone::named(*m_reader.stringValue(nameAt)));
        m_made[met.ref] = { uint32_t(m_zones.size() - 1), Seen::Zone, nullptr };
        return m_zones.back().get();
    }

    Ref dictionaryOfScalars(FileRef valueRef)
    {
        Met met;
        if (auto meeting = meet(valueRef, Seen::Dictionary, met); meeting != Meeting::First)
            return meeting == Meeting::Again ? m_archive.refForUid(met.made->value) : noRef;
        auto const& named = met.values;
        auto kind = met.type.kind;
        if ((kind != ClassKind::Dictionary && kind != ClassKind::MutableDictionary)
            || named[ArchiveKey::Keys] == noValue || named[ArchiveKey::Objects] == noValue)
            return noRef;
        BinaryPropertyListReader::RefList keys;
        BinaryPropertyListReader::RefList values;
        if (auto list = m_reader.arrayValue(named[ArchiveKey::Keys]))
            keys = *list;
        else
            return noRef;
        if (auto list = m_reader.arrayValue(named[ArchiveKey::Objects]))
            values = *list;
        else
            return noRef;
        if (keys.count() != values.count() || !takeMembers(keys.count()))
            return noRef;
        met.made->seen = Seen::Writing;

        Uid written = m_archive.newUid(0);
        m_archive.beginObject();
        auto& frame = m_archive.frames[m_archive.depth - 1];
        frame.memberKeys.clear();
        frame.members.clear();
        // The dictionaries of a session mostly name the very key strings of
        // the one before, which were found to be distinct texts then and
        // whose references are known: only the values are written.
        auto keyBytes = keys.bytes();
        bool knownKeys = keyBytes.size() == m_distinctKeys.size()
            && std::equal(keyBytes.begin(), keyBytes.end(), m_distinctKeys.begin());
        for (size_t i = 0; i < keys.count(); ++i) {
            if (!knownKeys) {
                FileRef keyAt = 0;
                auto* key = target(keys.at(i), keyAt);
                if (!key || !isText(keyAt, *key))
                    return noRef;
                frame.memberKeys.push_back(m_archive.refForUid(textUid(keyAt, *key)));
            }
            Ref value = scalar(values.at(i));
            if (value == noRef)
                return noRef;
            frame.members.push_back(value);
        }
        if (!knownKeys) {
            // Keys with equal texts would be one key once decoded; texts are
            // written once, so their references tell them apart.
            std::vector<Ref> sorted(frame.memberKeys);
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                return noRef;
            m_distinctKeys.assign(keyBytes.begin(), keyBytes.end());
            m_distinctKeyRefs.assign(frame.memberKeys.begin(), frame.memberKeys.end());
            m_distinctKeyList = noRef;
        }
        // The same keys make a list of the same bytes.
        if (m_distinctKeyList == noRef)
            m_distinctKeyList = m_archive.out.addArray(std::span<Ref const>(m_distinctKeyRefs));
        else
            m_distinctKeyList = m_archive.out.addCopy(m_distinctKeyList, m_distinctKeyRefs.size());
        m_archive.addValue(ArchiveKey::Keys, m_distinctKeyList);
        m_archive.addValue(ArchiveKey::Objects, m_archive.out.addArray(std::span<Ref const>(frame.members)));
        m_archive.objects[written]
            = m_archive.endObject(kind == ClassKind::MutableDictionary ? Dictionary::mutableClassInfo()
                                                                       : Dictionary::staticClassInfo());
        m_made[met.ref] = { written, Seen::Dictionary, nullptr };
        return m_archive.refForUid(written);
    }

    // A string, number or boolean value, as the archiver writes the String
    // or Number decoded from it.
    Ref scalar(FileRef valueRef)
    {
        FileRef ref = 0;
        auto* made = target(valueRef, ref);
        if (!made)
            return noRef;
        switch (made->seen) {
        case Seen::Scalar:
            return made->value;
        case Seen::Text:
            return m_archive.refForUid(made->value);
        case Seen::No:
            break;
        default:
            return noRef;
        }
        Ref written = noRef;
        switch (m_reader.typeOf(ref)) {
        case BinaryPropertyListReader::Type::String:
            if (!isText(ref, *made))
                return noRef;
            return m_archive.refForUid(textUid(ref, *made));
        case BinaryPropertyListReader::Type::Integer:
            if (auto value = m_reader.integerValue(ref))
                written = m_archive.refForEntry(m_archive.out.integerEntry(*value));
            break;
        case BinaryPropertyListReader::Type::Real:
            if (auto value = m_reader.realValue(ref))
                written = m_archive.refForEntry(m_archive.out.realEntry(*value));
            break;
        case BinaryPropertyListReader::Type::Boolean:
            if (auto value = m_reader.booleanValue(ref))
                written = m_archive.refForBoolean(*value);
            break;
        default:
            break;
        }
        if (written != noRef)
            *made = { written, Seen::Scalar, nullptr };
        return written;
    }

    Archive& m_archive;
    BinaryPropertyListReader const& m_reader;
    KeyedArchiver& m_coder;
    size_t m_memberBudget { 0 };
    BinaryPropertyListReader::RefList m_objects;
    // By property-list object.
    std::vector<Made> m_made;
    // By UID object: the object it names, plus one; 0 until asked.
    std::vector<uint32_t> m_targets;
    std::vector<std::shared_ptr<TimeZone>> m_zones;
    std::vector<std::pair<uint64_t, ClassOf>> m_classes;
    std::vector<std::string_view> m_names;
    std::vector<std::pair<ArchiveShape::Member const*, uint8_t>> m_memberNames;
    // By key string: its name plus one, noName for none, 0 until asked.
    std::vector<uint8_t> m_nameOfKey;
    // The bytes of the last key list found to have distinct texts.
    std::vector<uint8_t> m_distinctKeys;
    std::vector<Ref> m_distinctKeyRefs;
    // The list of those references written last, none until one is.
    Ref m_distinctKeyList { noRef };
    size_t m_depth { 0 };
};

} // namespace

std::optional<std::vector<uint8_t>> rewriteArchive(Archive& archive, BinaryPropertyListReader const& reader,
    KeyedArchiver& coder, size_t memberBudget, ArchiveShape const& root)
{
    return Rewrite(archive, reader, coder, memberBudget).run(root);
}

} // namespace ArchiveWriting

} // namespace Base
