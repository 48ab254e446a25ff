/*
 * Rebuilds an object graph from a binary property list by starting at the root UID in "$top" and
 * following UIDs into "$objects". objectForUid() remembers the outcome for each entry and passes
 * new ones to decodeObjectAt(), which picks a decoder by the entry's property-list type or, for a
 * dictionary, by its "$class". The decoders read their keys from m_current, the dictionary of the
 * object in progress, and come back through objectForValue() for nested objects. The walk is
 * therefore recursive, and m_current has to be put back after each nested decode. decodeRoot()
 * sizes the tables before the first UID is followed.
 */
#include "KeyedUnarchiver.h"
#include "Array.h"
#include "CalendarDate.h"
#include "ClassRegistry.h"
#include "Data.h"
#include "Date.h"
#include "Dictionary.h"
#include "FileManager.h"
#include "Number.h"
#include "String.h"
#include "TimeZone.h"
#include <cmath>
#include <limits>

KeyedUnarchiver::KeyedUnarchiver(Reader reader)
    : m_reader(reader)
{ }

std::shared_ptr<Object> KeyedUnarchiver::unarchiveObjectWithData(std::span<uint8_t const> bytes)
{
    try {
        auto reader = Reader::create(bytes);
        if (!reader)
            return nullptr;
        KeyedUnarchiver unarchiver(*reader);
        return unarchiver.decodeRoot();
    } catch (...) {
        // Running out of memory on an absurd archive is one more way of not
        // being an archive we can read.
        return nullptr;
    }
}

std::shared_ptr<Object> KeyedUnarchiver::unarchiveObjectWithFile(std::string const& path)
{
    auto bytes = FileManager::contentsAtPath(path);
    if (!bytes)
        return nullptr;
    return unarchiveObjectWithData(*bytes);
}

std::shared_ptr<Object> KeyedUnarchiver::decodeRoot()
{
    auto root = m_reader.dictionaryValue(m_reader.topObject());
    if (!root)
        return nullptr;
    auto objects = m_reader.find(*root, "$objects");
    auto top = m_reader.find(*root, "$top");
    if (!objects || !top)
        return nullptr;
    auto objectList = m_reader.arrayValue(*objects);
    auto topDictionary = m_reader.dictionaryValue(*top);
    if (!objectList || !topDictionary)
        return nullptr;
    auto rootRef = m_reader.find(*topDictionary, "root");
    if (!rootRef)
        return nullptr;
    auto rootUid = m_reader.uidValue(*rootRef);
    if (!rootUid)
        return nullptr;
    // The three tables run in parallel, indexed by UID. objectForUid() checks a UID against
    // m_objects.count() alone, so the other two need a slot for every entry before decoding
    // starts.
    m_objects = *objectList;
    m_decoded.resize(m_objects.count());
    m_states.resize(m_objects.count(), State::NotDecoded);
    return objectForUid(*rootUid);
}

std::shared_ptr<Object> KeyedUnarchiver::objectForUid(uint64_t uid)
{
    // Entry 0 of a keyed archive is the "$null" placeholder, so UID 0 means no object; followed
    // like the others, it would come back as a String. With five entries, UIDs 1 to 4 pass.
    if (uid == 0 || uid >= m_objects.count())
        return nullptr;
    switch (m_states[uid]) {
    case State::Decoded:
        return m_decoded[uid];
    case State::Decoding:
        // A reference back to an object that is still being decoded.
        return nullptr;
    case State::NotDecoded:
        break;
    }
    // This is tested before the state changes, so an entry refused here stays NotDecoded. If it is
    // first met 200 levels down it gives null there, yet a later reference nearer the root can
    // still decode it.
    if (m_depth >= maxDepth)
        return nullptr;
    // Set before the recursion, or a cycle would never end: when entry 1 refers to 2 and 2 back to
    // 1, the second visit to 1 finds Decoding and gives null.
    m_states[uid] = State::Decoding;
    ++m_depth;
    // Decoding a dictionary entry overwrites m_current. Without the restore, a decoder that reads
    // an object key and then a number key would look for the number in the child's dictionary.
    auto saved = m_current;
    auto object = decodeObjectAt(m_objects.at(uid));
    m_current = saved;
    --m_depth;
    // A null result is remembered as well, so later references to an entry that failed get null at
    // once instead of trying again.
    m_states[uid] = State::Decoded;
    m_decoded[uid] = object;
    return object;
}

std::shared_ptr<Object> KeyedUnarchiver::objectForValue(Ref ref)
{
    // Only UIDs are followed here. A value stored inline gives null, which is why stringForKey()
    // looks for inline text itself.
    auto uid = m_reader.uidValue(ref);
    return uid ? objectForUid(*uid) : nullptr;
}

KeyedUnarchiver::ClassEntry KeyedUnarchiver::classForUid(uint64_t uid)
{
    // Unknown classes are cached too. Whichever step below fails, the entry keeps its default kind
    // Unknown, and decodeObjectAt() turns that into null.
    if (auto it = m_classes.find(uid); it != m_classes.end())
        return it->second;
    ClassEntry entry;
    if (uid < m_objects.count()) {
        if (auto description = m_reader.dictionaryValue(m_objects.at(uid))) {
            if (auto nameRef = m_reader.find(*description, "$classname")) {
                if (auto name = m_reader.stringValue(*nameRef)) {
                    static std::unordered_map<std::string_view, Kind> const platformKinds {
                        { "NSArray", Kind::Array },
                        { "NSMutableArray", Kind::MutableArray },
                        { "NSDictionary", Kind::Dictionary },
                        { "NSMutableDictionary", Kind::MutableDictionary },
                        { "NSDate", Kind::Date },
                        { "NSCalendarDate", Kind::CalendarDate },
                        { "NSTimeZone", Kind::TimeZone },
                        { "NSLocalTimeZone", Kind::TimeZone },
                        { "NSString", Kind::String },
                        { "NSMutableString", Kind::MutableString },
                        { "NSData", Kind::Data },
                        { "NSMutableData", Kind::MutableData },
                        { "NSNull", Kind::Null },
                    };
                    // The platform's names are tried before the registry, so a class registered
                    // under one of them is not reached. A registered class counts only if it has a
                    // decode function, which lets decodeObjectAt() call it without a check.
                    if (auto it = platformKinds.find(*name); it != platformKinds.end()) {
                        entry.kind = it->second;
                    } else if (auto const* info = ClassRegistry::find(*name); info && info->decode) {
                        entry.kind = Kind::Registered;
                        entry.info = info;
                    }
                }
            }
        }
    }
    m_classes.emplace(uid, entry);
    return entry;
}

std::shared_ptr<Object> KeyedUnarchiver::decodeObjectAt(Ref ref)
{
    // Plain values are entries in their own right and carry no class; a dictionary goes on to the
    // "$class" lookup below.
    switch (m_reader.typeOf(ref)) {
    case Reader::Type::String:
        if (auto text = m_reader.stringValue(ref))
            return std::make_shared<String>(std::move(*text));
        return nullptr;
    case Reader::Type::Integer:
        if (auto value = m_reader.integerValue(ref))
            return Number::create(*value);
        return nullptr;
    case Reader::Type::Real:
        if (auto value = m_reader.realValue(ref))
            return Number::create(*value);
        return nullptr;
    case Reader::Type::Boolean:
        if (auto value = m_reader.booleanValue(ref))
            return Number::createBoolean(*value);
        return nullptr;
    case Reader::Type::Data:
        if (auto bytes = m_reader.dataValue(ref))
            return Data::create(*bytes);
        return nullptr;
    case Reader::Type::Dictionary:
        break;
    default:
        return nullptr;
    }

    // From here valueForKey() sees this object's keys. The caller, objectForUid(), has saved the
    // previous dictionary and restores it whichever way this method returns.
    m_current = m_reader.dictionaryValue(ref);
    if (!m_current)
        return nullptr;
    auto classRef = m_reader.find(*m_current, "$class");
    if (!classRef)
        return nullptr;
    auto classUid = m_reader.uidValue(*classRef);
    if (!classUid)
        return nullptr;
    auto entry = classForUid(*classUid);
    switch (entry.kind) {
    // A null object has no counterpart here, so it ends like an unknown class, and a collection
    // that holds one leaves it out.
    case Kind::Unknown:
    case Kind::Null:
        return nullptr;
    case Kind::Array:
    case Kind::MutableArray:
        return decodeArray(entry.kind == Kind::MutableArray);
    case Kind::Dictionary:
    case Kind::MutableDictionary:
        return decodeDictionary(entry.kind == Kind::MutableDictionary);
    case Kind::Date:
        return decodeDate();
    case Kind::CalendarDate:
        return decodeCalendarDate();
    case Kind::TimeZone:
        return decodeTimeZone();
    case Kind::String:
    case Kind::MutableString:
        return decodeWrappedString(entry.kind == Kind::MutableString);
    case Kind::Data:
    case Kind::MutableData:
        return decodeWrappedData(entry.kind == Kind::MutableData);
    case Kind::Registered:
        return entry.info->decode(*this);
    }
    return nullptr;
}

std::shared_ptr<Object> KeyedUnarchiver::decodeArray(bool isMutable)
{
    // A missing member list means an empty array, while one that is present but not an array makes
    // the whole object fail.
    auto membersRef = valueForKey("NS.objects");
    if (!membersRef)
        return Array::create({}, isMutable ? Mutability::Mutable : Mutability::Immutable);
    auto members = m_reader.arrayValue(*membersRef);
    if (!members)
        return nullptr;
    std::vector<std::shared_ptr<Object>> objects;
    objects.reserve(members->count());
    for (size_t i = 0; i < members->count(); ++i) {
        // Members that decode to nothing are skipped, not kept as gaps, so later ones move down:
        // of three members with an unknown second, the third ends up at index 1.
        if (auto object = objectForValue(members->at(i)))
            objects.push_back(std::move(object));
    }
    return Array::create(std::move(objects), isMutable ? Mutability::Mutable : Mutability::Immutable);
}

std::shared_ptr<Object> KeyedUnarchiver::decodeDictionary(bool isMutable)
{
    auto dictionary = Dictionary::create(isMutable ? Mutability::Mutable : Mutability::Immutable);
    auto keysRef = valueForKey("NS.keys");
    auto valuesRef = valueForKey("NS.objects");
    // Both lists missing means an empty dictionary. Just one missing, or two of different lengths,
    // fails, because keys and values are paired by index.
    if (!keysRef && !valuesRef)
        return dictionary;
    if (!keysRef || !valuesRef)
        return nullptr;
    auto keys = m_reader.arrayValue(*keysRef);
    auto values = m_reader.arrayValue(*valuesRef);
    if (!keys || !values || keys->count() != values->count())
        return nullptr;
    dictionary->reserve(keys->count());
    for (size_t i = 0; i < keys->count(); ++i) {
        auto key = std::dynamic_pointer_cast<String>(objectForValue(keys->at(i)));
        // A key that is not a String fails the whole dictionary, whereas a value that decodes to
        // nothing drops only its own pair.
        if (!key)
            return nullptr;
        if (auto value = objectForValue(values->at(i)))
            dictionary->setObject(std::move(value), std::move(key));
    }
    return dictionary;
}

std::shared_ptr<Object> KeyedUnarchiver::decodeDate()
{
    auto time = valueForKey("NS.time");
    if (!time)
        return nullptr;
    auto seconds = m_reader.realValue(*time);
    // NaN and the infinities are refused, so a Date made here holds a finite number of seconds.
    if (!seconds || !std::isfinite(*seconds))
        return nullptr;
    return std::make_shared<Date>(*seconds);
}

std::shared_ptr<Object> KeyedUnarchiver::decodeCalendarDate()
{
    auto time = valueForKey("NS.time");
    if (!time)
        return nullptr;
    auto seconds = m_reader.realValue(*time);
    if (!seconds || !std::isfinite(*seconds))
        return nullptr;
    std::shared_ptr<TimeZone> zone;
    // Decoding the zone may replace m_current; the lookup of "NS.format" below works because
    // objectForUid() has restored it by then.
    if (auto zoneRef = valueForKey("NS.timezone"))
        zone = std::dynamic_pointer_cast<TimeZone>(objectForValue(*zoneRef));
    std::shared_ptr<std::string const> format;
    if (auto text = stringForKey("NS.format")) {
        // The format string lives as long as the String that was decoded
        // once for every date sharing it.
        format = std::shared_ptr<std::string const>(text, &text->text());
    }
    // Covers a missing zone, a reference to something that is not a TimeZone and a zone that
    // failed to decode.
    if (!zone)
        zone = TimeZone::gmt();
    return std::make_shared<CalendarDate>(*seconds, std::move(zone), std::move(format));
}

std::shared_ptr<String> KeyedUnarchiver::stringForKey(std::string_view key)
{
    // The platform refers to these strings by UID; other writers put them inline.
    auto ref = valueForKey(key);
    if (!ref)
        return nullptr;
    // Inline text makes a new String on each call, while a UID leads to the one String kept in
    // m_decoded.
    if (auto text = m_reader.stringValue(*ref))
        return std::make_shared<String>(std::move(*text));
    return std::dynamic_pointer_cast<String>(objectForValue(*ref));
}

std::shared_ptr<Object> KeyedUnarchiver::decodeTimeZone()
{
    auto name = stringForKey("NS.name");
    std::vector<uint8_t> data;
    // The zone data is optional: if it is missing or not a Data, the vector stays empty and the
    // name alone is passed on.
    if (auto dataRef = valueForKey("NS.data")) {
        if (auto bytes = std::dynamic_pointer_cast<Data>(objectForValue(*dataRef)))
            data.assign(bytes->bytes().begin(), bytes->bytes().end());
    }
    if (!name)
        return TimeZone::gmt();
    return TimeZone::named(name->text(), std::move(data));
}

std::shared_ptr<Object> KeyedUnarchiver::decodeWrappedString(bool isMutable)
{
    // The text has to be inline here; a UID is not followed. Strings stored as plain entries never
    // come this way, so this is the path that carries mutability.
    auto textRef = valueForKey("NS.string");
    if (!textRef)
        return nullptr;
    auto text = m_reader.stringValue(*textRef);
    if (!text)
        return nullptr;
    return std::make_shared<String>(
        std::move(*text), isMutable ? Mutability::Mutable : Mutability::Immutable);
}

std::shared_ptr<Object> KeyedUnarchiver::decodeWrappedData(bool isMutable)
{
    auto bytesRef = valueForKey("NS.data");
    if (!bytesRef)
        return nullptr;
    auto bytes = m_reader.dataValue(*bytesRef);
    if (!bytes)
        return nullptr;
    return std::make_shared<Data>(std::vector<uint8_t>(bytes->begin(), bytes->end()),
        isMutable ? Mutability::Mutable : Mutability::Immutable);
}

std::optional<KeyedUnarchiver::Ref> KeyedUnarchiver::valueForKey(std::string_view key) const
{
    // Empty until a dictionary entry has been reached; every key then reads as missing.
    if (!m_current)
        return std::nullopt;
    return m_reader.find(*m_current, key);
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const
{
    // Tells a missing key from a stored 0, false or null reference, which the decode methods
    // return alike.
    return valueForKey(key).has_value();
}

std::shared_ptr<Object> KeyedUnarchiver::decodeObjectForKey(std::string_view key)
{
    auto ref = valueForKey(key);
    return ref ? objectForValue(*ref) : nullptr;
}

std::optional<int64_t> KeyedUnarchiver::integerForKey(std::string_view key) const
{
    auto ref = valueForKey(key);
    if (!ref)
        return std::nullopt;
    if (auto value = m_reader.integerValue(*ref))
        return value;
    if (auto value = m_reader.booleanValue(*ref))
        return *value ? 1 : 0;
    // Reals are cut towards zero: 2.9 gives 2 and -2.9 gives -2. NaN and values out of range are
    // handled first, since casting them to int64_t is undefined.
    if (auto value = m_reader.realValue(*ref)) {
        if (std::isnan(*value))
            return 0;
        // As a double this literal rounds up to 2^63, the first value that does not fit, so >= is
        // needed. The next double below it, 2^63 - 1024, still converts exactly.
        if (*value >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (*value <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*value);
    }
    return std::nullopt;
}

int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) const
{
    // Clamped from the 64-bit value: 3000000000 gives 2147483647, where a bare cast would wrap to
    // -1294967296.
    auto value = integerForKey(key).value_or(0);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) const
{
    return integerForKey(key).value_or(0);
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) const
{
    // Goes through the integer conversion, so 2 reads as true, but a real 0.5 is first cut to 0
    // and reads as false.
    return integerForKey(key).value_or(0) != 0;
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) const
{
    auto ref = valueForKey(key);
    if (!ref)
        return 0;
    if (auto value = m_reader.realValue(*ref))
        return *value;
    // Accepts numbers stored as integers. Beyond 2^53 the result may be rounded: 9007199254740993
    // becomes 9007199254740992.
    if (auto value = m_reader.integerValue(*ref))
        return double(*value);
    return 0;
}
