#include <gtest/gtest.h>
#include <model/BatteryEvent.h>
#include <model/CSVWriter.h>
#include <model/SleepEvent.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <string>
#include <vector>

namespace {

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
    auto sleep = std::make_shared<SleepEvent>();
    sleep->setDate(std::make_shared<CalendarDate>(second + 0.2, berlin));
    auto undated = std::make_shared<SleepEvent>();
    undated->setDate(nullptr);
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
        EXPECT_EQ(handed, events.size() + 1);
    }
    EXPECT_NE(events[4]->CSVLine(), events[5]->CSVLine()) << "the fixture's milliseconds show";
    EXPECT_EQ(events[6]->CSVLine().substr(0, 13), "\"2007-06-12\",");
}

// A sink that fails is handed nothing more, and finish() says so.
TEST(CSVWriter, ASinkThatFailsStopsTheWriting)
{
    int calls = 0;
    CSVWriter writer(
        ",",
        [&](std::string_view) {
            ++calls;
            return calls > 1;
        },
        1);
    writer.writeHeader();
    writer.writeLine(*reading(0, TimeZone::named("Europe/Berlin")));
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(calls, 1);
}
