#pragma once

#include <array>
#include <cstdint>
#include <model/EventRecord.h>
#include <optional>
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Model {

// Reads the events of a session file straight from its keyed archive into
// EventRecords, without making an object, for readers that go through a
// whole history (graphs). It takes the archives this program and its
// predecessors write: a MonitoringSession whose events are readings, sleeps
// and wake-ups, each dated, with details of numbers, booleans and texts. On
// anything else (another shape, a reference it would have to follow
// further, a value decoding would drop or make anew, more members than the
// unarchiver allows) it answers false and leaves the archive to
// KeyedUnarchiver. What it answers is what decoding the session eagerly and
// taking EventRecord::of() of each of its events gives.
//
// One decoder keeps its tables from file to file; used on one thread.
class SessionRecordDecoder {
public:
    // Replaces `records` with the session's events; false, with `records`
    // empty, when the archive is not one it takes.
    bool decode(std::span<uint8_t const> archive, std::vector<EventRecord>& records);

private:
    using Reader = Base::BinaryPropertyListReader;
    using Ref = Reader::Ref;
    static constexpr Ref noRef = Ref(-1);

    // The key names read from the archive's own objects.
    enum class Name : uint8_t {
        Class,
        Events,
        Comment,
        Date,
        Details,
        Objects,
        Keys,
        Time,
        TimeZone,
        Format,
        ZoneName,
        Data,
        String,
        Count,
        None = Count,
    };
    using Fields = std::array<Ref, size_t(Name::Count)>;

    // What the class of a UID is, as the unarchiver tells it.
    enum class ClassKind : uint8_t {
        NotYetKnown,
        Unknown,
        Array,
        Dictionary,
        Date,
        CalendarDate,
        TimeZone,
        String,
        Data,
        Session,
        Reading,
        Sleep,
        WakeUp,
        Event,
        Other,
    };

    static constexpr size_t batteryKeyCount = 15;
    // Where each value of a reading is in a details dictionary's lists, by
    // the key list those lists share.
    using KeyTable = std::array<int32_t, batteryKeyCount>;

    bool decodeSession(std::span<uint8_t const> archive, std::vector<EventRecord>&);
    bool decodeEvent(uint64_t uid, EventRecord&);
    bool decodeDate(uint64_t uid, std::optional<double>& time);
    bool decodeDetails(Ref value, EventRecord&);
    bool readFields(uint64_t uid, Fields&, ClassKind&);
    bool isPlainZone(Ref value);
    bool isPlainLeaf(Ref value, ClassKind allowed);
    KeyTable const* keyTableFor(Reader::RefList const& keys);
    // The UID a reference holds, or noUid when it holds none that names one
    // of the objects; values name the same few UIDs again and again, so each
    // is read once. Answered as a plain integer: this is the innermost step.
    static constexpr uint64_t noUid = uint64_t(-1);
    uint64_t uidAt(Ref ref)
    {
        if (ref >= m_uids.size())
            return noUid;
        auto& known = m_uids[ref];
        if (known == 0) {
            auto uid = m_reader.uidValue(ref);
            known = uid && *uid < m_objects.count() ? uint32_t(*uid + 2) : 1;
        }
        return known == 1 ? noUid : known - 2;
    }
    Name nameOf(Ref);
    uint8_t batteryKeyOf(Ref);
    ClassKind classOf(uint64_t classUid);
    ClassKind describeClass(uint64_t classUid);
    bool takeMembers(size_t count);

    Reader m_reader {};
    Reader::RefList m_objects;
    size_t m_memberBudget { 0 };
    // Per archive, by property-list object or UID: what is known of it.
    std::vector<Name> m_names;
    std::vector<uint8_t> m_batteryKeys;
    std::vector<ClassKind> m_classes;
    std::vector<uint8_t> m_zones;
    std::vector<uint8_t> m_valueTypes;
    // By reference: 0 not yet read, 1 no UID of an object, else the UID + 2.
    std::vector<uint32_t> m_uids;
    std::unordered_map<std::string_view, KeyTable> m_keyTables;
    std::string_view m_lastKeys;
    KeyTable const* m_lastKeyTable { nullptr };
};

} // namespace Model
