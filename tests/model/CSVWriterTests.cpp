/*
 * Compares the text CSVWriter hands to its sink with text built independently: from the events'
 * own line operation, from the BatteryEvent accessors, or from std::to_string. A lambda plays the
 * sink in each test and returns true to go on or false to report a failure. The writer may gather
 * text before passing it on, so the collected text is compared after finish(). Many events go
 * through one writer, since what it keeps from one line to the next is what could spoil the
 * following line.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <model/BatteryEvent.h>
#include <model/CSVWriter.h>
#include <model/SleepEvent.h>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <string>
#include <vector>

using namespace Base;
using namespace Model;

namespace {

// Builds a battery reading whose charge follows from its time: int64_t(time) % 100 drops the
// fraction, so 203344272 and 203344272.5 both give 72, and a second later gives 73. Two readings
// of one second therefore differ in their date text alone.
std::shared_ptr<QVLEvent> reading(
    double time, std::shared_ptr<TimeZone> zone, std::shared_ptr<std::string const> format = nullptr)
{
    auto details = Dictionary::create();
    details->setObject(Number::create(int64_t(time) % 100), "Current Capacity");
    details->setObject(Number::create(-1234), "Amperage");
    details->setObject(String::create("AC Power"), "Power Source State");
    return BatteryEvent::batteryEventWithDetails(
        std::move(details), 0, std::make_shared<CalendarDate>(time, std::move(zone), std::move(format)));
}

} // namespace

// A writer reuses a date's text while the dates stay in one second, so a
// run of events whose dates share a second but not their zone, format or
// millisecond must still write each date's own text: what each event's own
// line operation writes, for every separator.
TEST(CSVWriter, WritesWhatTheLineOperationsWriteWhateverTheDatesShare)
{
    auto berlin = TimeZone::named("Europe/Berlin");
    auto tokyo = TimeZone::named("Asia/Tokyo");
    auto milliseconds = std::make_shared<std::string const>("%H:%M:%S.%F");
    auto dayOnly = std::make_shared<std::string const>("%Y-%m-%d");
    double second = 203344272; // 2007-06-12 12:31:12 GMT
    // A sleep event in the same second puts another event type in the middle of the run.
    auto sleep = std::make_shared<SleepEvent>();
    sleep->setDate(std::make_shared<CalendarDate>(second + 0.2, berlin));
    // An event without a date interrupts the run; neither it nor the event after it may take over
    // the text written before.
    auto undated = std::make_shared<SleepEvent>();
    undated->setDate(nullptr);
    // Neighbours differ in few respects: entries 0 and 1 in the fraction alone, 3 and 4 in format
    // alone, 4 and 5 in a fraction their format shows, 5 and 6 in format alone. At this instant
    // Berlin reads 14:31:12 and Tokyo 21:31:12, so text carried over from one zone to the other
    // would show.
    std::vector<std::shared_ptr<QVLEvent>> events { reading(second, berlin), reading(second + 0.5, berlin),
        sleep, reading(second, tokyo), reading(second, tokyo, milliseconds),
        reading(second + 0.25, tokyo, milliseconds), reading(second + 0.25, tokyo, dayOnly), undated,
        reading(second + 1, tokyo, dayOnly), reading(second + 1, berlin) };

    for (std::string separator : { ",", ";", "\t", "::" }) {
        SCOPED_TRACE(separator);
        std::string expected = QVLEvent::CSVHeaderUsingSeparator(separator);
        for (auto const& event : events)
            expected += event->CSVLineUsingSeparator(separator);
        // A chunk of one byte hands every line to the sink on its own.
        std::string written;
        // Counts the sink's calls, which tells lines passed on singly from lines gathered into one
        // piece.
        size_t handed = 0;
        CSVWriter writer(
            separator,
            [&](std::string_view text) {
                written.append(text);
                ++handed;
                return true;
            },
            1);
        writer.writeHeader();
        for (auto const& event : events)
            writer.writeLine(*event);
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(written, expected);
        // Ten events and the header make eleven calls; equality also rules out an extra, empty
        // call from finish().
        EXPECT_EQ(handed, events.size() + 1);
    }
    // If these two lines were alike, the comparison above could not notice a fraction carried over
    // from one event to the next.
    EXPECT_NE(events[4]->CSVLine(), events[5]->CSVLine()) << "the fixture's milliseconds show";
    // Thirteen characters are the ten of the date, two quotes and the comma.
    EXPECT_EQ(events[6]->CSVLine().substr(0, 13), "\"2007-06-12\",");
}

// A sink that fails is handed nothing more, and finish() says so.
TEST(CSVWriter, ASinkThatFailsStopsTheWriting)
{
    // The sink refuses its first call and would accept later ones. A writer that tried again would
    // push calls past 1, and a result taken from the last call alone would turn true.
    int calls = 0;
    CSVWriter writer(
        ",",
        [&](std::string_view) {
            ++calls;
            return calls > 1;
        },
        1);
    // With a chunk of one byte the header already reaches the sink and fails, so the line after it
    // must be dropped.
    writer.writeHeader();
    writer.writeLine(*reading(0, TimeZone::named("Europe/Berlin")));
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(calls, 1);
}

// The writer's lines find the details' values through probes that remember
// where the line before found each key. Whatever reading follows whatever
// (details decoded from one archive, sharing their key list, or built here
// in another order, with the same key objects elsewhere, without the
// primary keys, with texts where numbers belong, or none at all), each line
// holds what the reading's own accessors read.
TEST(CSVWriter, LinesReadWhatTheAccessorsRead)
{
    // Hands out one String object per key text, so readings built here share keys by identity and
    // not just by equal text. The views used as map keys point at string literals, which outlive
    // the map.
    std::map<std::string_view, std::shared_ptr<String>> keys;
    auto key = [&](std::string_view text) -> std::shared_ptr<String> const& {
        auto& shared = keys[text];
        if (!shared)
            shared = String::create(std::string(text));
        return shared;
    };
    using Entries = std::vector<std::pair<std::string_view, std::shared_ptr<Object>>>;
    auto number = [](int64_t value) { return Number::create(value); };
    auto text = [](char const* value) { return String::create(value); };
    // Hides the file's own reading() inside this test. The date moves on ten seconds for each
    // distinct key handed out so far, counted after the loop: 100 seconds once the ten keys of
    // full exist, 120 after the two new ones in fallbacks.
    auto reading = [&](Entries const& entries) {
        auto details = Dictionary::create();
        for (auto const& [name, value] : entries)
            details->setObject(value, key(name));
        return BatteryEvent::batteryEventWithDetails(
            std::move(details), 0, std::make_shared<CalendarDate>(203344272.0 + 10 * double(keys.size())));
    };
    Entries full { { "Current Capacity", number(57) }, { "CurrentCapacity", number(2500) },
        { "Capacity", number(4400) }, { "DesignCapacity", number(4600) }, { "Voltage", number(12000) },
        { "Amperage", number(-1500) }, { "Cycle Count", number(123) },
        { "Is Charging", Number::createBoolean(false) }, { "Power Source State", text("Battery Power") },
        { "Flags", number(4) } };
    // The same entries inserted back to front, so a place remembered from full is wrong for nearly
    // every key.
    Entries reversed(full.rbegin(), full.rend());
    Entries fallbacks { { "Current", number(2000) }, { "Capacity", number(4400) },
        { "AbsoluteMaxCapacity", number(4700) }, { "Flags", number(7) } };
    Entries texts { { "Current Capacity", text("61") }, { "Voltage", text(" 11900 mV") },
        { "Amperage", text("-20") }, { "Is Charging", text("YES") },
        { "Power Source State", text("AC Power") }, { "Capacity", text("4400") }, { "Flags", text("3") } };
    Entries stateAsNumber { { "Power Source State", number(1) }, { "Flags", number(1) },
        { "Is Charging", number(0) } };

    std::vector<std::shared_ptr<QVLEvent>> events;
    auto archived = Array::create({});
    // Each list is built twice, once used directly and once sent through the archive, which gives
    // seven readings of each origin. full and fallbacks stand twice in a row so that a line also
    // follows one of the same layout.
    for (auto const* entries : { &full, &full, &reversed, &fallbacks, &fallbacks, &texts, &stateAsNumber }) {
        events.push_back(reading(*entries));
        archived->addObject(reading(*entries));
    }
    auto decoded = std::dynamic_pointer_cast<Array>(
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(archived.get())));
    ASSERT_TRUE(decoded);
    for (auto const& object : decoded->objects())
        events.push_back(std::dynamic_pointer_cast<QVLEvent>(object));
    // A decoded reading changed afterwards owns a copy of its list.
    auto changed
        = std::make_shared<Dictionary>(*std::static_pointer_cast<BatteryEvent>(events.back())->details());
    // The removal is made on a new Dictionary, while the decoded event it was copied from stays in
    // the list with its own state.
    changed->removeObjectForKey("Power Source State");
    events.push_back(BatteryEvent::batteryEventWithDetails(changed, 0, std::make_shared<CalendarDate>(0.0)));
    events.push_back(reading({}));
    events.push_back(BatteryEvent::batteryEventWithDetails(nullptr, 0, std::make_shared<CalendarDate>(1.0)));
    // Stops before the loops below dereference the events: the cast of a decoded object gives null
    // if it is not a QVLEvent.
    ASSERT_TRUE(std::all_of(events.begin(), events.end(), [](auto const& event) { return bool(event); }));

    // Rebuilds a line from the accessors, with the comma as fixed separator. The order of the two
    // value lists is the order of the columns, so a new column has to be added here in its place.
    auto line = [](QVLEvent const& event) {
        auto const& battery = dynamic_cast<BatteryEvent const&>(event);
        std::string expected
            = "\"" + battery.date()->description() + "\",\"" + std::string(battery.type()) + "\"";
        for (int32_t value : { battery.charge(), battery.voltage(), battery.amperage(), battery.capacity(),
                 battery.maxCapacity(), battery.designCapacity(), battery.cycleCount() })
            expected += "," + std::to_string(value);
        for (bool value : { battery.isPlugged(), battery.isCharging() })
            expected += ",\"" + localized(value ? "yes" : "no") + "\"";
        return expected + "\n";
    };
    // Every reading after every other, through one writer.
    std::string expected;
    std::string written;
    CSVWriter writer(",", [&](std::string_view text) {
        written.append(text);
        return true;
    });
    // Seventeen events give 289 ordered pairs, each event after itself included, and so 578 lines.
    for (auto const& first : events) {
        for (auto const& second : events) {
            expected += line(*first) + line(*second);
            writer.writeLine(*first);
            writer.writeLine(*second);
        }
    }
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(written, expected);
    EXPECT_NE(line(*events[3]), line(*events[0])) << "the fixture's readings differ";
    auto yes = "\"" + localized("yes") + "\"";
    // Spells the result out, since the accessors and the writer could agree on a wrong number.
    // "61" gives 61, " 11900 mV" gives 11900, and the absent capacity, design capacity and cycle
    // count give -1.
    EXPECT_TRUE(line(*events[5]).ends_with(",61,11900,-20,-1,4400,-1,-1," + yes + "," + yes + "\n"))
        << line(*events[5]);
}

// Integers of every length and sign, after separators short and long.
TEST(CSVWriter, IntegersAreWrittenInDecimalAfterTheirSeparators)
{
    // The values lie around changes in digit count, such as 999 and 1000. The minimum has no
    // positive counterpart in int32_t, so negating it first would overflow, and with its sign it
    // is the longest at 11 characters.
    std::initializer_list<int32_t> const values { 0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 12345, 99999,
        100000, -1, -9, -10, -99, -100, -999, -1000, -9999, -10000, std::numeric_limits<int32_t>::max(),
        std::numeric_limits<int32_t>::min() };
    // Forty semicolons and the 11 characters of the minimum make 51 for a single value.
    for (std::string separator : { std::string(","), std::string("::"), std::string(40, ';') }) {
        SCOPED_TRACE(separator);
        std::string expected;
        // A separator comes before each value, the first included: 0 and 7 begin the text as
        // ",0,7".
        for (int32_t value : values)
            expected += separator + std::to_string(value);
        std::string written;
        CSVWriter writer(separator, [&](std::string_view text) {
            written.append(text);
            return true;
        });
        writer.appendIntegers(values);
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(written, expected);
    }
}
