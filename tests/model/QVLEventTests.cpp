/*
 * Takes battery, sleep, wake-up and plain events through the archive and through CSV export. The
 * same fixed set of events is read back by the project's own decoder and handed to libplist and a
 * Python script, so a mistake shared by writer and reader would still show. Files from another
 * writer test the opposite direction, including damaged ones. CSV text depends on the language in
 * use, which is set globally, so the CSV test puts it back before it ends.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <model/BatteryEvent.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/Array.h>
#include <platform/base/FileManager.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <plist/plist.h>

using namespace Base;
using namespace Model;

namespace {

// In June the Berlin zone is two hours ahead of GMT, hence the +0200 in the expected texts. Only
// the seconds vary, which keeps the events' dates distinct.
std::shared_ptr<CalendarDate> june12(int second)
{
    return CalendarDate::fromComponents(2007, 6, 12, 14, 30, second, TimeZone::named("Europe/Berlin"));
}

// Builds new details on every call, so one test can add keys without affecting another. The index
// is 2 rather than 0 so that its loss in the archive can be seen.
std::shared_ptr<BatteryEvent> sampleReading()
{
    auto details = Dictionary::create();
    details->setObject(Number::create(int64_t(87)), "Current Capacity");
    details->setObject(Number::create(int64_t(12450)), "Voltage");
    details->setObject(Number::create(int64_t(-1250)), "Amperage");
    details->setObject(String::create("Battery Power"), "Power Source State");
    details->setObject(Number::createBoolean(false), "Is Charging");
    return BatteryEvent::batteryEventWithDetails(details, 2, june12(12));
}

// The order matters: the types expected after decoding and the class names given to the Python
// script are listed in the same order.
std::shared_ptr<Array> everyKindOfEvent()
{
    auto sleep = std::make_shared<SleepEvent>();
    sleep->setDate(june12(30));
    auto wake = std::make_shared<WakeUpEvent>();
    wake->setDate(june12(40));
    auto base = std::make_shared<QVLEvent>();
    base->setDate(june12(50));
    return Array::create({ sampleReading(), sleep, wake, base });
}

} // namespace

TEST(QVLEvent, EveryKindReadsBackWithItsDateAndType)
{
    auto events = everyKindOfEvent();
    auto bytes = KeyedArchiver::archivedDataWithRootObject(events.get());
    auto decoded = std::dynamic_pointer_cast<Array>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->count(), 4u);
    char const* types[]
        = { "QVLBatteryEventType", "QVLSleepEventType", "QVLWakeUpEventType", "QVLEventType" };
    for (size_t i = 0; i < 4; ++i) {
        auto original = std::dynamic_pointer_cast<QVLEvent>(events->objectAtIndex(i));
        auto event = std::dynamic_pointer_cast<QVLEvent>(decoded->objectAtIndex(i));
        ASSERT_TRUE(event);
        EXPECT_EQ(event->type(), types[i]);
        // Guards against an event coming back as its base class, which would still pass the cast
        // to QVLEvent.
        EXPECT_EQ(event->className(), original->className());
        // A stored date is kept, not replaced by the time of reading.
        EXPECT_EQ(event->date()->timeIntervalSinceReferenceDate(),
            original->date()->timeIntervalSinceReferenceDate());
        EXPECT_EQ(event->date()->description(), original->date()->description());
    }
    auto reading = std::dynamic_pointer_cast<BatteryEvent>(decoded->objectAtIndex(0));
    // Compares by content with a newly built reading, as the decoded dictionary is a different
    // object.
    EXPECT_TRUE(reading->details()->isEqual(*sampleReading()->details()));
    EXPECT_EQ(reading->index(), 0) << "the index is not stored";
    EXPECT_EQ(reading->charge(), 87);
}

TEST(QVLEvent, MissingKeysLeaveFieldsEmpty)
{
    // A battery event written without date or details.
    auto event = BatteryEvent::batteryEventWithDetails(nullptr, 1, nullptr);
    auto bytes = KeyedArchiver::archivedDataWithRootObject(event.get());
    auto decoded = std::dynamic_pointer_cast<BatteryEvent>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->date());
    EXPECT_FALSE(decoded->details());
    EXPECT_EQ(decoded->voltage(), -1);
    // Without details, the seven numeric columns show -1 and the two flags "no", and the missing
    // date leaves an empty pair of quotes. A battery event thus still fills every column.
    EXPECT_EQ(decoded->CSVLine(), "\"\",\"QVLBatteryEventType\",-1,-1,-1,-1,-1,-1,-1,\"no\",\"no\"\n");
}

TEST(QVLEvent, IndependentReadersAgreeOnTheFile)
{
    TemporaryFolder folder;
    std::string path = folder.path() + "/events";
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(everyKindOfEvent().get(), path));

    auto bytes = FileManager::contentsAtPath(path);
    ASSERT_TRUE(bytes);
    plist_t root = nullptr;
    // Parses the container format alone, independent of the project's reader; what the objects
    // mean is left to the script below.
    plist_from_bin(reinterpret_cast<char const*>(bytes->data()), uint32_t(bytes->size()), &root);
    ASSERT_TRUE(root) << "libplist cannot parse the archive";
    plist_t objects = plist_dict_get_item(root, "$objects");
    ASSERT_TRUE(objects);
    EXPECT_GT(plist_array_get_size(objects), 10u);
    // The objects array belongs to the root, so freeing the root releases both, and objects must
    // not be used after this.
    plist_free(root);

    // The script reports through its exit status, and its output is added to the failure message.
    auto check = ChildProcess::run("/usr/bin/python3",
        { QUORVEL_SOURCE_DIR "/tests/model/check_events_archive.py", path,
            "BatteryEvent,SleepEvent,WakeUpEvent,QVLEvent" });
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(QVLEvent, CSVLines)
{
    auto reading = sampleReading();
    // Keys that differ by a space feed different columns: "Current Capacity" is the charge of 87,
    // while "CurrentCapacity" fills Capacity with 3828. "Capacity" goes to Max Capacity and
    // "DesignCapacity" to Original Capacity.
    reading->details()->setObject(Number::create(int64_t(3828)), "CurrentCapacity");
    reading->details()->setObject(Number::create(int64_t(4400)), "Capacity");
    reading->details()->setObject(Number::create(int64_t(4600)), "DesignCapacity");
    reading->details()->setObject(Number::create(int64_t(123)), "Cycle Count");
    auto sleep = std::make_shared<SleepEvent>();
    sleep->setDate(CalendarDate::fromComponents(2007, 6, 12, 14, 31, 5, TimeZone::named("Europe/Berlin")));

    EXPECT_EQ(QVLEvent::CSVHeader(),
        "\"Date\",\"Type\",\"Charge\",\"Voltage\",\"Amperage\",\"Capacity\",\"Max Capacity\",\"Original "
        "Capacity\",\"Cycle Count\",\"Plugged\",\"Charging\"\n");
    EXPECT_EQ(reading->CSVLine(),
        "\"2007-06-12 14:30:12 "
        "+0200\",\"QVLBatteryEventType\",87,12450,-1250,3828,4400,4600,123,\"no\",\"no\"\n");
    // A sleep event leaves the nine battery columns empty, not -1 or "no", but keeps their
    // separators so that rows stay aligned with the header.
    EXPECT_EQ(sleep->CSVLine(), "\"2007-06-12 14:31:05 +0200\",\"QVLSleepEventType\",,,,,,,,,\n");

    auto excelHeader = QVLEvent::CSVHeader();
    // Swapping every comma gives the right expectation only because no field in these rows
    // contains a comma itself.
    std::replace(excelHeader.begin(), excelHeader.end(), ',', ';');
    EXPECT_EQ(QVLEvent::CSVHeaderMSExcel(), excelHeader);
    auto excelLine = reading->CSVLine();
    std::replace(excelLine.begin(), excelLine.end(), ',', ';');
    EXPECT_EQ(reading->CSVLineMSExcel(), excelLine);
    EXPECT_EQ(sleep->CSVLineUsingSeparator("\t"),
        "\"2007-06-12 14:31:05 +0200\"\t\"QVLSleepEventType\"\t\t\t\t\t\t\t\t\t\n");
    // Eleven columns have ten separators, and each is one character longer than a comma, hence 10
    // more.
    EXPECT_EQ(sleep->CSVLineUsingSeparator("::").size(), sleep->CSVLine().size() + 10);

    // Column titles and yes/no follow the language, while the type names stay as they are because
    // they are identifiers.
    Localization::useLanguage("de", QUORVEL_TEST_LOCALE_DIR);
    EXPECT_NE(QVLEvent::CSVHeader().find("\"Maximale Kapazität\""), std::string::npos);
    EXPECT_EQ(reading->CSVLine(),
        "\"2007-06-12 14:30:12 "
        "+0200\",\"QVLBatteryEventType\",87,12450,-1250,3828,4400,4600,123,\"nein\",\"nein\"\n");
    // The checks above are EXPECTs, which do not leave the test on failure, so this reset is still
    // reached and later tests do not see German texts.
    Localization::useLanguage("");
}

TEST(QVLEvent, ReadsArchivesOfAnotherWriter)
{
    // Written by Python's plistlib (fuzz/make_seeds.py), not by our archiver.
    auto events
        = KeyedUnarchiver::unarchiveObjectOfClassWithFile<Array>(QUORVEL_SOURCE_DIR "/fuzz/corpus/events");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->count(), 2u);
    auto reading = std::dynamic_pointer_cast<BatteryEvent>(events->objectAtIndex(0));
    auto sleep = std::dynamic_pointer_cast<SleepEvent>(events->objectAtIndex(1));
    ASSERT_TRUE(reading && sleep);
    EXPECT_EQ(reading->charge(), 87);
    EXPECT_TRUE(reading->isPlugged());
    EXPECT_EQ(reading->date()->description(), "2007-06-12 02:13:20 +0200");
    // Address comparison: both events refer to one archived date, and decoding must not split it
    // into two.
    EXPECT_EQ(sleep->date(), reading->date()) << "one date object, shared";

    // An event whose date and details are itself decodes without them.
    auto cycle = KeyedUnarchiver::unarchiveObjectOfClassWithFile<BatteryEvent>(
        QUORVEL_SOURCE_DIR "/fuzz/corpus/cycle");
    ASSERT_TRUE(cycle);
    EXPECT_FALSE(cycle->details());
    EXPECT_FALSE(cycle->date());
    // Each of these must end in a null result, not in a partly built object.
    for (auto const* name : { "unknown-class", "truncated", "not-a-plist" })
        EXPECT_FALSE(
            KeyedUnarchiver::unarchiveObjectWithFile(std::string(QUORVEL_SOURCE_DIR "/fuzz/corpus/") + name))
            << name;
}
