/*
 * Reads a session's keyed archive straight from its binary property list into event records,
 * without making the archived objects. decode() runs decodeSession(), which finds the root object
 * and its event list; decodeEvent() then fills each record, with decodeDate() and decodeDetails()
 * for the parts. They all rest on readFields(), which sorts an archived object's entries by name
 * and tells its class. What is learnt about names, classes, zones and key lists is cached for the
 * length of one decode. Whatever does not fit the expected form makes the decode return false, and
 * the file is left to the unarchiver.
 */
#include "BatteryEvent.h"
#include "MonitoringSession.h"
#include "SleepEvent.h"
#include "WakeUpEvent.h"
#include <cmath>
#include <limits>
#include <model/internal/BatteryValues.h>
#include <model/internal/SessionRecordDecoder.h>
#include <optional>
#include <platform/base/ClassRegistry.h>
#include <platform/base/archive/ArchiveKey.h>

using namespace Base;

namespace Model {

namespace {

// In the order of Name: the session's and events' own keys among the
// archive's.
constexpr std::string_view nameTexts[] = { nameOf(ArchiveKey::Class), "events", "comment", "date", "details",
    nameOf(ArchiveKey::Objects), nameOf(ArchiveKey::Keys), nameOf(ArchiveKey::Time),
    nameOf(ArchiveKey::TimeZone), nameOf(ArchiveKey::Format), nameOf(ArchiveKey::ZoneName),
    nameOf(ArchiveKey::Data), nameOf(ArchiveKey::String) };

// These marks share a byte with real answers in the caches, so they must stay above every battery
// key's index, which is at most 14 for a table of 15.
constexpr uint8_t notYetKnown = 0xFF;
constexpr uint8_t noBatteryKey = 0xFE;
// A 0 in m_zones means that the zone has not been looked at, so neither result may be 0.
constexpr uint8_t zonePlain = 1;
constexpr uint8_t zoneOther = 2;
// Only so many key lists are kept, whatever a file holds.
constexpr size_t maxKeyTables = 64;

using Reader = BinaryPropertyListReader;

// A details value as the unarchiver would make it (a Number or a String),
// read where it lies; false when the key has no value.
struct PlistValue {
    enum class Kind : uint8_t {
        None,
        Integer,
        Real,
        Boolean,
        Text,
    };
    Kind kind { Kind::None };
    int64_t integer { 0 };
    double real { 0 };
    // A text is not copied into the value: text() and valueIsText() read it through these two, so
    // the reader must outlive the value.
    Reader const* reader { nullptr };
    Reader::Ref ref { 0 };

    // Tells whether there is a value, not whether it is true: an integer 0 or a false boolean
    // still counts.
    explicit operator bool() const { return kind != Kind::None; }
    String text() const { return String(reader->stringValue(ref).value_or(std::string {})); }
    // The readings' values take no boolean of their details.
};

// The conversions BatteryValues makes, as Number and String make them.
int32_t valueAsInteger(PlistValue const& value)
{
    // Each value goes back into the Number or String that the unarchived dictionary would hold, so
    // fractions and numbers out of range convert here as they do there.
    switch (value.kind) {
    case PlistValue::Kind::Integer:
    case PlistValue::Kind::Boolean:
        return Number(Number::Kind::Integer, value.integer, 0).intValue();
    case PlistValue::Kind::Real:
        return Number(Number::Kind::Real, 0, value.real).intValue();
    case PlistValue::Kind::Text:
        return value.text().intValue();
    case PlistValue::Kind::None:
        break;
    }
    return 0;
}

bool valueIsText(PlistValue const& value, std::string_view text)
{
    // Compares in place, without making a String. A number never matches, not even an integer 1
    // against the text "1".
    return value.kind == PlistValue::Kind::Text && value.reader->stringEquals(value.ref, text);
}

// Finds a reading's values in the lists of its details dictionary, through
// the key list's table: what Dictionary::find() answers on the dictionary
// the unarchiver would make.
struct DetailsFind {
    Reader const* reader { nullptr };
    Reader::RefList const* objects { nullptr };
    Reader::RefList const* values { nullptr };
    // Gives for each battery key the position of its value in the values list, or -1. It stays
    // null when the reading has no details, and every key is then absent.
    std::array<int32_t, 15> const* table { nullptr };
    // The UID of every value (see uidAt()) and the type of its object, known
    // before values are asked.
    std::vector<uint32_t> const* uids { nullptr };
    std::vector<uint8_t> const* types { nullptr };

    PlistValue operator()(BatteryKey key) const
    {
        PlistValue value { .reader = reader };
        if (!table)
            return value;
        auto index = (*table)[size_t(key)];
        if (index < 0)
            return value;
        // A value that names nothing, or that does not decode, is left out
        // with its key.
        auto valueRef = values->at(size_t(index));
        // An entry is the UID plus 2: 3 stands for object 1, and 2 for object 0, which means
        // nothing. Entries below 3 therefore have no value to read.
        auto known = valueRef < uids->size() ? (*uids)[valueRef] : 0;
        if (known < 3)
            return value;
        auto uid = known - 2;
        value.ref = objects->at(uid);
        // A number or boolean that cannot be read keeps Kind::None and so counts as absent. The
        // type comes from the scan in decodeDetails(), which must have run for this list before.
        switch (Reader::Type((*types)[uid])) {
        case Reader::Type::Integer:
            if (auto integer = reader->integerValue(value.ref)) {
                value.kind = PlistValue::Kind::Integer;
                value.integer = *integer;
            }
            break;
        case Reader::Type::Real:
            if (auto real = reader->realValue(value.ref)) {
                value.kind = PlistValue::Kind::Real;
                value.real = *real;
            }
            break;
        case Reader::Type::Boolean:
            if (auto boolean = reader->booleanValue(value.ref)) {
                value.kind = PlistValue::Kind::Boolean;
                value.integer = *boolean ? 1 : 0;
            }
            break;
        case Reader::Type::String:
            value.kind = PlistValue::Kind::Text;
            break;
        default:
            break;
        }
        return value;
    }
};

} // namespace

// True means that the records hold every event, in the archive's order. False says only that this
// decoder gives no answer; the records are then empty, never partly filled.
bool SessionRecordDecoder::decode(std::span<uint8_t const> archive, std::vector<EventRecord>& records)
{
    records.clear();
    bool decoded = false;
    try {
        decoded = decodeSession(archive, records);
    } catch (...) {
        // Out of memory: the unarchiver says what it makes of the file.
        decoded = false;
    }
    if (!decoded)
        records.clear();
    // All of this describes the one archive and must not reach the next decode. m_lastKeyTable
    // points into m_keyTables, so the two are dropped together.
    m_reader = {};
    m_objects = {};
    m_keyTables.clear();
    m_lastKeys = {};
    m_lastKeyTable = nullptr;
    return decoded;
}

bool SessionRecordDecoder::decodeSession(std::span<uint8_t const> archive, std::vector<EventRecord>& records)
{
    auto reader = Reader::create(archive);
    if (reader.isError())
        return false;
    m_reader = *reader;
    auto top = m_reader.dictionaryValue(m_reader.topObject());
    if (!top)
        return false;
    auto objectsRef = m_reader.find(*top, "$objects");
    auto topRef = m_reader.find(*top, "$top");
    if (!objectsRef || !topRef)
        return false;
    auto objects = m_reader.arrayValue(*objectsRef);
    auto topDictionary = m_reader.dictionaryValue(*topRef);
    // The limit lets a UID plus 2 fit the 32 bits of m_uids: the largest count let through is
    // 0xFFFFFFFE, its last UID is 0xFFFFFFFD, and adding 2 gives 0xFFFFFFFF.
    if (!objects || !topDictionary || objects->count() >= std::numeric_limits<uint32_t>::max())
        return false;
    auto rootRef = m_reader.find(*topDictionary, "root");
    auto rootUid = rootRef ? m_reader.uidValue(*rootRef) : std::nullopt;
    // Object 0 stands for nothing in a keyed archive, so it cannot be the session. The upper bound
    // is needed because m_objects is indexed with this UID next.
    if (!rootUid || *rootUid == 0 || *rootUid >= objects->count())
        return false;
    m_objects = *objects;
    // No more list members are accepted in total than the archive has bytes, so a small file whose
    // dictionaries share one long list cannot cause work without end.
    m_memberBudget = archive.size();
    // Two kinds of index are in use: names, battery keys and UIDs are cached by the reference of
    // an object in the property list, but classes, zones and value types by UID, the position in
    // "$objects". The sizes differ accordingly.
    m_names.assign(m_reader.objectCount(), Name(notYetKnown));
    m_batteryKeys.assign(m_reader.objectCount(), notYetKnown);
    m_classes.assign(m_objects.count(), ClassKind::NotYetKnown);
    m_zones.assign(m_objects.count(), 0);
    m_valueTypes.assign(m_objects.count(), notYetKnown);
    m_uids.assign(m_reader.objectCount(), 0);

    Fields session;
    ClassKind kind = ClassKind::Unknown;
    // readFields() also succeeds for classes of no interest here, so its callers have to test the
    // kind as well.
    if (!readFields(*rootUid, session, kind) || kind != ClassKind::Session)
        return false;
    // The comment is decoded after the events; anything but a text could
    // still take members or memory the unarchiver counts.
    if (auto comment = session[size_t(Name::Comment)];
        comment != noRef && !isPlainLeaf(comment, ClassKind::String))
        return false;
    auto eventsRef = session[size_t(Name::Events)];
    if (eventsRef == noRef)
        return false;
    // A session without events, or whose events entry is object 0, is refused and not taken as an
    // empty one. An event list with no members is accepted and gives no records.
    auto eventsUid = uidAt(eventsRef);
    if (eventsUid == noUid || eventsUid == 0)
        return false;
    Fields list;
    if (!readFields(eventsUid, list, kind) || kind != ClassKind::Array
        || list[size_t(Name::Objects)] == noRef)
        return false;
    auto members = m_reader.arrayValue(list[size_t(Name::Objects)]);
    if (!members || !takeMembers(members->count()))
        return false;
    // takeMembers() has passed this count, so there are at most as many records as the archive has
    // bytes.
    records.resize(members->count());
    for (size_t i = 0; i < members->count(); ++i) {
        auto uid = uidAt(members->at(i));
        // One event that cannot be read refuses the whole archive, because leaving it out would
        // give a list shorter than the stored one.
        if (uid == noUid || uid == 0 || !decodeEvent(uid, records[i]))
            return false;
    }
    return true;
}

bool SessionRecordDecoder::decodeEvent(uint64_t uid, EventRecord& record)
{
    Fields fields;
    ClassKind kind = ClassKind::Unknown;
    if (!readFields(uid, fields, kind))
        return false;
    record = {};
    switch (kind) {
    case ClassKind::Reading:
        record.kind = EventRecord::Kind::Reading;
        break;
    case ClassKind::Sleep:
        record.kind = EventRecord::Kind::Sleep;
        break;
    case ClassKind::WakeUp:
        record.kind = EventRecord::Kind::WakeUp;
        break;
    case ClassKind::Event:
        record.kind = EventRecord::Kind::Other;
        break;
    default:
        return false;
    }
    // An event with no date entry, or with one that names object 0, is accepted and keeps an empty
    // time. An entry that is not a UID, or a date that does not decode, refuses the archive.
    if (auto date = fields[size_t(Name::Date)]; date != noRef) {
        auto dateUid = uidAt(date);
        if (dateUid == noUid)
            return false;
        if (dateUid != 0 && !decodeDate(dateUid, record.time))
            return false;
    }
    // Other kinds carry nothing but the date here, so a details entry of theirs is not looked at.
    if (kind != ClassKind::Reading)
        return true;
    return decodeDetails(fields[size_t(Name::Details)], record);
}

bool SessionRecordDecoder::decodeDate(uint64_t uid, std::optional<double>& time)
{
    Fields fields;
    ClassKind kind = ClassKind::Unknown;
    if (!readFields(uid, fields, kind) || (kind != ClassKind::Date && kind != ClassKind::CalendarDate))
        return false;
    auto timeRef = fields[size_t(Name::Time)];
    auto seconds = timeRef != noRef ? m_reader.realValue(timeRef) : std::nullopt;
    // An infinite or not-a-number time is refused here, so a time that is set in a record is
    // finite.
    if (!seconds || !std::isfinite(*seconds))
        return false;
    if (kind == ClassKind::CalendarDate) {
        // The zone and the format do not change the instant, but decoding
        // them must take nothing the unarchiver counts.
        if (auto zone = fields[size_t(Name::TimeZone)]; zone != noRef && !isPlainZone(zone))
            return false;
        if (auto format = fields[size_t(Name::Format)];
            format != noRef && !isPlainLeaf(format, ClassKind::String))
            return false;
    }
    // Set last, so that a refused zone or format leaves the caller's time untouched.
    time = *seconds;
    return true;
}

bool SessionRecordDecoder::decodeDetails(Ref value, EventRecord& record)
{
    // With its table still null, this finds no value for any key. A reading without details, or
    // with empty lists, goes on in that state, and BatteryValues answers from absent values.
    DetailsFind find { &m_reader, &m_objects, nullptr, nullptr, &m_uids, &m_valueTypes };
    Reader::RefList values;
    if (value != noRef) {
        auto uid = uidAt(value);
        if (uid == noUid)
            return false;
        if (uid != 0) {
            Fields fields;
            ClassKind kind = ClassKind::Unknown;
            if (!readFields(uid, fields, kind) || kind != ClassKind::Dictionary)
                return false;
            auto keysRef = fields[size_t(Name::Keys)];
            auto valuesRef = fields[size_t(Name::Objects)];
            // A dictionary may lack both lists and is then empty, but one list without the other
            // is refused.
            if ((keysRef == noRef) != (valuesRef == noRef))
                return false;
            if (keysRef != noRef) {
                auto keys = m_reader.arrayValue(keysRef);
                auto list = m_reader.arrayValue(valuesRef);
                // Position i in one list belongs to position i in the other, so the counts must
                // agree. The pairs are charged to the budget once, through the keys.
                if (!keys || !list || keys->count() != list->count() || !takeMembers(keys->count()))
                    return false;
                values = *list;
                if (values.count() > 0) {
                    find.table = keyTableFor(*keys);
                    if (!find.table)
                        return false;
                    // The finder keeps only a pointer, which is why the list is declared outside
                    // these blocks: it must still exist when the reading is asked below.
                    find.values = &values;
                }
                // Every value is nothing or a scalar: none takes members.
                for (size_t i = 0; i < values.count(); ++i) {
                    // Besides checking the type, this call leaves the UID in m_uids, where the
                    // finder looks it up. Values of keys that are no battery keys are checked too.
                    auto valueUid = uidAt(values.at(i));
                    if (valueUid == noUid || valueUid == 0)
                        continue;
                    // Cached by UID, because many readings can share one archived value.
                    auto& type = m_valueTypes[valueUid];
                    if (type == notYetKnown)
                        type = uint8_t(m_reader.typeOf(m_objects.at(valueUid)));
                    switch (Reader::Type(type)) {
                    case Reader::Type::Integer:
                    case Reader::Type::Real:
                    case Reader::Type::Boolean:
                    case Reader::Type::String:
                        break;
                    default:
                        return false;
                    }
                }
            }
        }
    }
    // From here on nothing can refuse the record: the lists are checked, and BatteryValues works
    // out each quantity through the finder.
    BatteryValues<DetailsFind> reading { find };
    record.charge = reading.charge();
    record.voltage = reading.voltage();
    record.amperage = reading.amperage();
    record.maxCapacity = reading.maxCapacity();
    record.designCapacity = reading.designCapacity();
    record.cycleCount = reading.cycleCount();
    record.plugged = reading.isPlugged();
    return true;
}

// Puts the reference of each known entry in the slot of its name and noRef in the others, then
// finds the class through the "$class" entry. It fails when the object is no dictionary, has no
// usable class or repeats a known name. The kind may be Other on success.
bool SessionRecordDecoder::readFields(uint64_t uid, Fields& fields, ClassKind& kind)
{
    auto dictionary = m_reader.dictionaryValue(m_objects.at(uid));
    if (!dictionary)
        return false;
    fields.fill(noRef);
    for (size_t i = 0; i < dictionary->count(); ++i) {
        // An entry with a name not listed in nameTexts is passed over and does not refuse the
        // object.
        auto name = nameOf(dictionary->keys.at(i));
        if (name == Name::None)
            continue;
        // Two keys of one name: which one the unarchiver reads is not told.
        if (fields[size_t(name)] != noRef)
            return false;
        fields[size_t(name)] = dictionary->values.at(i);
    }
    auto classRef = fields[size_t(Name::Class)];
    auto classUid = classRef != noRef ? uidAt(classRef) : noUid;
    if (classUid == noUid)
        return false;
    kind = classOf(classUid);
    return kind != ClassKind::Unknown;
}

// Tells whether a calendar date's zone is made of nothing but simple parts. The answer is kept for
// each UID, as the dates of a session can share one zone object.
bool SessionRecordDecoder::isPlainZone(Ref value)
{
    auto uid = uidAt(value);
    if (uid == noUid || uid == 0)
        return true;
    if (m_zones[uid] == 0) {
        // The refusal is stored first, so the paths below need to record only the good result.
        m_zones[uid] = zoneOther;
        Fields fields;
        ClassKind kind = ClassKind::Unknown;
        // An object that is no dictionary is a plain value and not an archived object, so it has
        // no parts to check.
        if (!m_reader.dictionaryValue(m_objects.at(uid))) {
            m_zones[uid] = zonePlain;
        } else if (readFields(uid, fields, kind) && kind == ClassKind::TimeZone) {
            auto name = fields[size_t(Name::ZoneName)];
            auto data = fields[size_t(Name::Data)];
            if ((name == noRef || isPlainLeaf(name, ClassKind::String))
                && (data == noRef || isPlainLeaf(data, ClassKind::Data)))
                m_zones[uid] = zonePlain;
        }
    }
    return m_zones[uid] == zonePlain;
}

bool SessionRecordDecoder::isPlainLeaf(Ref value, ClassKind allowed)
{
    // A value that names no object decodes to nothing, and a scalar to a
    // value of its own; an archived object only of the class allowed.
    auto uid = uidAt(value);
    if (uid == noUid || uid == 0)
        return true;
    if (!m_reader.dictionaryValue(m_objects.at(uid)))
        return true;
    Fields fields;
    ClassKind kind = ClassKind::Unknown;
    // The entries themselves are not needed, but reading them also refuses an object that repeats
    // a known name.
    return readFields(uid, fields, kind) && kind == allowed;
}

// Finds or builds the table from battery key to position for a list of keys. The raw bytes of the
// list's references identify it, so equal lists stored in different places share a table. Null
// refuses the archive.
SessionRecordDecoder::KeyTable const* SessionRecordDecoder::keyTableFor(Reader::RefList const& keys)
{
    auto bytes = keys.bytes();
    std::string_view references(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // Readings mostly share one list of keys: the last one is tried first.
    if (m_lastKeyTable && references == m_lastKeys)
        return m_lastKeyTable;
    if (auto it = m_keyTables.find(references); it != m_keyTables.end()) {
        m_lastKeys = it->first;
        m_lastKeyTable = &it->second;
        return m_lastKeyTable;
    }
    // A full cache ends the decode instead of building tables that are not kept, which bounds both
    // memory and repeated work.
    if (m_keyTables.size() >= maxKeyTables)
        return nullptr;
    KeyTable table;
    table.fill(-1);
    for (size_t i = 0; i < keys.count(); ++i) {
        // Every key is a text, or the unarchiver makes no dictionary.
        auto uid = uidAt(keys.at(i));
        if (uid == noUid || uid == 0)
            return nullptr;
        auto key = batteryKeyOf(m_objects.at(uid));
        if (key == notYetKnown)
            return nullptr;
        if (key == noBatteryKey)
            continue;
        // Two keys of one text: the unarchiver keeps the last value.
        if (table[key] >= 0)
            return nullptr;
        // With a battery key first, some other text second and a battery key third, the table gets
        // 0 and 2 for the two keys; position 1 is entered nowhere and every other slot stays -1.
        table[key] = int32_t(i);
    }
    m_lastKeys = references;
    // The pointer is kept while more tables are added, so the map must leave its elements in place
    // as it grows.
    m_lastKeyTable = &m_keyTables.emplace(references, table).first->second;
    return m_lastKeyTable;
}

// Gives the name that an entry's key stands for. A reference outside the property list's objects
// gives None, as does a text that is not in nameTexts.
SessionRecordDecoder::Name SessionRecordDecoder::nameOf(Ref ref)
{
    if (ref >= m_names.size())
        return Name::None;
    auto& name = m_names[ref];
    if (name == Name(notYetKnown)) {
        // None is stored before the search, so a key that matches nothing is compared once and not
        // again for every object that uses it.
        name = Name::None;
        for (size_t i = 0; i < std::size(nameTexts); ++i) {
            if (m_reader.stringEquals(ref, nameTexts[i])) {
                // The position is the name: "comment" is at position 2 of nameTexts, so Name(2)
                // has to be Name::Comment. A change to one order needs the same change to the
                // other.
                name = Name(i);
                break;
            }
        }
    }
    return name;
}

// The battery key a key object has for text, noBatteryKey for another
// text, notYetKnown for an object that is no text.
uint8_t SessionRecordDecoder::batteryKeyOf(Ref ref)
{
    if (ref >= m_batteryKeys.size())
        return notYetKnown;
    auto& key = m_batteryKeys[ref];
    if (key == notYetKnown) {
        // The slot is left as it was for an object that is no text or cannot be read as one;
        // keyTableFor() takes that answer as a refusal.
        if (m_reader.typeOf(ref) != Reader::Type::String || !m_reader.stringValue(ref))
            return notYetKnown;
        key = noBatteryKey;
        for (size_t i = 0; i < batteryKeyCount; ++i) {
            if (m_reader.stringEquals(ref, batteryKeyText(BatteryKey(i)))) {
                key = uint8_t(i);
                break;
            }
        }
    }
    return key;
}

SessionRecordDecoder::ClassKind SessionRecordDecoder::classOf(uint64_t classUid)
{
    if (classUid >= m_classes.size())
        return ClassKind::Unknown;
    // Objects of one class share its description, so the names are compared once for each
    // description and not once for each event.
    auto& kind = m_classes[classUid];
    if (kind == ClassKind::NotYetKnown)
        kind = describeClass(classUid);
    return kind;
}

// Tells the kind from the class name in the description. Unknown means that there is no readable
// description and makes readFields() fail; Other is a class with a name that no caller here
// accepts.
SessionRecordDecoder::ClassKind SessionRecordDecoder::describeClass(uint64_t classUid)
{
    auto description = m_reader.dictionaryValue(m_objects.at(classUid));
    if (!description)
        return ClassKind::Unknown;
    auto nameRef = m_reader.find(*description, "$classname");
    auto name = nameRef ? m_reader.stringValue(*nameRef) : std::nullopt;
    if (!name)
        return ClassKind::Unknown;
    static constexpr std::pair<std::string_view, ClassKind> platformKinds[] = {
        { "NSArray", ClassKind::Array },
        { "NSMutableArray", ClassKind::Array },
        { "NSDictionary", ClassKind::Dictionary },
        { "NSMutableDictionary", ClassKind::Dictionary },
        { "NSDate", ClassKind::Date },
        { "NSCalendarDate", ClassKind::CalendarDate },
        { "NSTimeZone", ClassKind::TimeZone },
        { "NSLocalTimeZone", ClassKind::TimeZone },
        { "NSString", ClassKind::String },
        { "NSMutableString", ClassKind::String },
        { "NSData", ClassKind::Data },
        { "NSMutableData", ClassKind::Data },
        { "NSNull", ClassKind::Other },
    };
    // The platform's names are tried first and must match exactly. The rest is left to the
    // registry.
    for (auto const& [platformName, kind] : platformKinds) {
        if (*name == platformName)
            return kind;
    }
    auto const* info = ClassRegistry::find(*name);
    if (!info || !info->isDecodable())
        return ClassKind::Other;
    // The entry's address is compared, so only the class itself matches. A registered class
    // derived from one of these has an entry of its own and comes out as Other.
    if (info == &MonitoringSession::staticClassInfo())
        return ClassKind::Session;
    if (info == &BatteryEvent::staticClassInfo())
        return ClassKind::Reading;
    if (info == &SleepEvent::staticClassInfo())
        return ClassKind::Sleep;
    if (info == &WakeUpEvent::staticClassInfo())
        return ClassKind::WakeUp;
    if (info == &QVLEvent::staticClassInfo())
        return ClassKind::Event;
    return ClassKind::Other;
}

// Comparing before subtracting keeps the unsigned budget from wrapping. With 1000 left, a list of
// 600 leaves 400; a list of 500 is then refused and the 400 stay.
bool SessionRecordDecoder::takeMembers(size_t count)
{
    // The unarchiver's budget, counted for every list met: at least what it counts.
    if (count > m_memberBudget)
        return false;
    m_memberBudget -= count;
    return true;
}

} // namespace Model
