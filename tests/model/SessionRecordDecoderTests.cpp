/*
 * Holds SessionRecordDecoder, which turns an archived session straight into event records, against
 * the long way round: unarchiving the whole session and making a record of each event. The first
 * test archives sessions built here from many kinds of battery details and demands equal records
 * from both ways. The second runs one decoder over the fuzzing corpus, where it may refuse an
 * archive but must agree wherever it accepts one. Since the comparison alone would pass if both
 * ways were wrong alike, one session is also checked against fixed numbers.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <model/BatteryEvent.h>
#include <model/EventRecord.h>
#include <model/MonitoringSession.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <model/internal/SessionRecordDecoder.h>
#include <platform/base/Array.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;
using namespace Model;

namespace {

// What decoding the archive whole gives, as records.
std::vector<EventRecord> decodedRecords(std::span<uint8_t const> archive)
{
    std::vector<EventRecord> records;
    // An archive that gives no object, or an object that is not a session, leaves the list empty.
    if (auto session = objectCast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(archive))) {
        for (auto const& event : session->events())
            records.push_back(EventRecord::of(*event));
    }
    return records;
}

// Seconds count from one fixed moment, so at(0) is the time 739873505 checked at the end of the
// first test. The time zone is fixed too, which keeps the archive from depending on the zone of
// the machine running the test.
std::shared_ptr<CalendarDate> at(double seconds)
{
    return std::make_shared<CalendarDate>(739873505 + seconds, TimeZone::named("Europe/Berlin"));
}

using Value = std::shared_ptr<Object>;

std::shared_ptr<Dictionary> details(std::initializer_list<std::pair<std::string_view, Value>> entries)
{
    auto dictionary = Dictionary::create();
    for (auto const& [key, value] : entries)
        dictionary->setObject(value, String::create(std::string(key)));
    return dictionary;
}

Value number(int64_t value)
{
    return Number::create(value);
}

Value text(std::string_view value)
{
    return String::create(std::string(value));
}

} // namespace

TEST(SessionRecordDecoder, ReadsWhatTheArchiverWritesAsDecodingDoes)
{
    struct Case {
        char const* what;
        std::shared_ptr<Dictionary> details;
    };
    // Beyond 32 bits, the voltage is chosen so that its low 32 bits alone are 12000: a decoder
    // that cut the number would give a believable reading. The amperage would become 0 in the same
    // way, since 2^35 is a multiple of 2^32.
    Case const cases[] = {
        { "the manager's keys on battery",
            details({ { "Current Capacity", number(95) }, { "CurrentCapacity", number(4182) },
                { "Current", number(4182) }, { "Capacity", number(4400) }, { "DesignCapacity", number(4600) },
                { "Voltage", number(12190) }, { "Amperage", number(-1437) }, { "Cycle Count", number(123) },
                { "Flags", number(4) }, { "Is Charging", Number::createBoolean(false) },
                { "Power Source State", text("Battery Power") }, { "Name", text("InternalBattery-0") } }) },
        { "on mains",
            details({ { "Current Capacity", number(40) }, { "Power Source State", text("AC Power") } }) },
        { "battery information: charge from the capacities, mains from the flags",
            details({ { "Current", number(1234) }, { "Capacity", number(4321) }, { "Flags", number(7) },
                { "AbsoluteMaxCapacity", number(5000) } }) },
        { "texts, reals and booleans",
            details({ { "Current Capacity", text(" 57") }, { "Voltage", Number::create(12000.9) },
                { "Amperage", text("-1500") }, { "Cycle Count", Number::createBoolean(true) },
                { "Capacity", Number::create(-3e10) }, { "DesignCapacity", text("4600 mAh") },
                { "Flags", text("1") }, { "Name", text("Akku \u00fc\u00df") } }) },
        { "beyond 32 bits",
            details({ { "Voltage", number((int64_t(1) << 40) + 12000) },
                { "Amperage", number(-(int64_t(1) << 35)) },
                { "Current Capacity", Number::create(1e300) } }) },
        { "mains told by another text",
            details({ { "Power Source State", text("AC Power ") }, { "Flags", number(1) } }) },
        { "no capacity to divide by", details({ { "Current", number(10) }, { "Capacity", number(0) } }) },
        { "empty details", Dictionary::create() },
        { "no details", nullptr },
    };
    for (auto const& test : cases) {
        MonitoringSession::EventList events;
        events.push_back(BatteryEvent::batteryEventWithDetails(test.details, 0, at(0)));
        auto sleep = std::make_shared<SleepEvent>();
        sleep->setDate(at(10));
        events.push_back(sleep);
        auto wake = std::make_shared<WakeUpEvent>();
        wake->setDate(at(20));
        events.push_back(wake);
        // A plain event, neither a reading nor sleep nor wake-up, must still give a record, or the
        // later ones would shift.
        auto other = std::make_shared<QVLEvent>();
        other->setDate(at(30));
        events.push_back(other);
        // The same details once more without a date, so that a missing time is compared as well.
        events.push_back(BatteryEvent::batteryEventWithDetails(test.details, 0, nullptr));
        MonitoringSession session(events);
        auto archive = KeyedArchiver::archivedDataWithRootObject(&session);

        std::vector<EventRecord> records;
        // Refusing is no way out here: whatever the archiver writes for these sessions, the
        // decoder has to read itself.
        ASSERT_TRUE(SessionRecordDecoder().decode(archive, records)) << test.what;
        auto expected = decodedRecords(archive);
        // Without this check two lists that both lost the same events, or are both empty, would
        // count as equal.
        ASSERT_EQ(expected.size(), events.size()) << test.what;
        EXPECT_EQ(records, expected) << test.what;
    }

    // The records are the readings' own values, not defaults both sides gave.
    MonitoringSession session(
        MonitoringSession::EventList { BatteryEvent::batteryEventWithDetails(cases[2].details, 0, at(0)) });
    std::vector<EventRecord> records;
    ASSERT_TRUE(SessionRecordDecoder().decode(KeyedArchiver::archivedDataWithRootObject(&session), records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, EventRecord::Kind::Reading);
    EXPECT_EQ(records[0].time, 739873505.0);
    // This case has no "Current Capacity", so the charge comes from Current and Capacity: 1234 *
    // 100 / 4321 is 28.56, and the fraction is dropped.
    EXPECT_EQ(records[0].charge, 28);
    // The details hold no DesignCapacity; the 5000 is their AbsoluteMaxCapacity.
    EXPECT_EQ(records[0].designCapacity, 5000);
    // With no "Power Source State" among the details, only Flags, here 7, can tell that mains is
    // connected.
    EXPECT_TRUE(records[0].plugged);
}

TEST(SessionRecordDecoder, LeavesOtherArchivesToTheUnarchiverAndAgreesWhereItReads)
{
    // The fuzzer's seeds: cycles, references out of range, shared details,
    // deep nesting, what is not an archive. Whatever the decoder reads, it
    // reads as decoding does; one decoder for all, as the store keeps one.
    SessionRecordDecoder decoder;
    // The two counts prove that the corpus led into both branches; with an empty folder the loop
    // alone would pass.
    size_t read = 0;
    size_t left = 0;
    for (auto const& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/fuzz/corpus")) {
        auto bytes = FileManager::contentsAtPath(entry.path().string());
        ASSERT_TRUE(bytes) << entry.path();
        // The list starts with one stale record. A decoder that refuses must clear it, and one
        // that accepts must replace it rather than append to it.
        std::vector<EventRecord> records { EventRecord {} };
        if (decoder.decode(*bytes, records)) {
            ++read;
            EXPECT_EQ(records, decodedRecords(*bytes)) << entry.path();
        } else {
            ++left;
            EXPECT_TRUE(records.empty()) << entry.path();
        }
    }
    EXPECT_GT(read, 0u) << "the session as written is read";
    EXPECT_GT(left, 0u);

    // A details value the unarchiver would decode as an object is left to it.
    auto list = std::make_shared<Array>(std::vector<std::shared_ptr<Object>> { number(1) });
    // The charge alone would be readable; the list under "Extra" is what makes the decoder refuse
    // the session, although no reading value depends on that key.
    auto withList = details({ { "Current Capacity", number(50) }, { "Extra", list } });
    MonitoringSession session(
        MonitoringSession::EventList { BatteryEvent::batteryEventWithDetails(withList, 0, at(0)) });
    std::vector<EventRecord> records;
    // This is the decoder that has just gone through the corpus, so nothing kept from those
    // archives may change its answer.
    EXPECT_FALSE(decoder.decode(KeyedArchiver::archivedDataWithRootObject(&session), records));
    EXPECT_TRUE(records.empty());
}
