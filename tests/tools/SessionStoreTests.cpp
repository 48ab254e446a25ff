/*
 * Checks how the quorvel tool lists and exports stored monitoring sessions. The fixture saves two
 * known sessions into the store under the test's home; a test may add further, damaged or foreign
 * files, then runs the sessions or export command and compares status, stderr and rows. From the
 * store, export goes oldest first and sessions newest first, while files named on the command line
 * keep their order. Expected exports are cut out of one shared table, expectedRows(), so its order
 * and the fixture's events must change together.
 */
#include "ToolTest.h"
#include <model/BatteryEvent.h>
#include <model/MonitoringSessionStore.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <sys/stat.h>

using namespace Base;
using namespace Model;

namespace {

using Row = std::vector<std::string>;

// The store's folder adds the battery's index to this name, so index 0 gives "fixture-source-0".
constexpr char const* source = "fixture-source";

// Two stored sessions of the battery "fixture-source-0": one on battery
// power with a sleep, one charging on mains the next day.
class SessionStoreTest : public ToolTest {
protected:
    // The base class is set up first, as the sessions saved at the end land in the store under its
    // home folder.
    void SetUp() override
    {
        ToolTest::SetUp();
        older = std::make_shared<MonitoringSession>(MonitoringSession::EventList {
            reading(at(10, 0), 87, 12000, -900, 3000, false, false), dated<SleepEvent>(at(10, 30)),
            dated<WakeUpEvent>(at(11, 0)), reading(at(11, 1), 85, 11900, -850, 2950, false, false) });
        newer = std::make_shared<MonitoringSession>(
            MonitoringSession::EventList { reading(at(9, 0, 2), 60, 12300, 1500, 2400, true, true),
                reading(at(9, 5, 2), 62, 12350, 1450, 2480, true, true) });
        MonitoringSessionStore::saveToFileSessions({ newer, older }, source, 0);
    }

    // Dates are fixed in March 2024 and in GMT, so file names and exported texts do not depend on
    // the time zone of the machine.
    static std::shared_ptr<CalendarDate> at(int hour, int minute, int day = 1)
    {
        return CalendarDate::fromComponents(2024, 3, day, hour, minute, 0, TimeZone::gmt());
    }

    // Two keys differ by a space alone: "Current Capacity" takes the charge in percent,
    // "CurrentCapacity" the capacity. Swapping them would swap the Charge and Capacity columns.
    // Maximum, design capacity and cycle count are constants, which is why the battery rows in
    // expectedRows() all show 4000, 4400 and 12.
    static std::shared_ptr<QVLEvent> reading(std::shared_ptr<CalendarDate> date, int charge, int voltage,
        int amperage, int capacity, bool plugged, bool charging)
    {
        auto details = Dictionary::create();
        details->setObject(Number::create(charge), "Current Capacity");
        details->setObject(Number::create(voltage), "Voltage");
        details->setObject(Number::create(amperage), "Amperage");
        details->setObject(Number::create(capacity), "CurrentCapacity");
        details->setObject(Number::create(4000), "Capacity");
        details->setObject(Number::create(4400), "DesignCapacity");
        details->setObject(Number::create(12), "Cycle Count");
        details->setObject(String::create(plugged ? "AC Power" : "Battery Power"), "Power Source State");
        details->setObject(Number::createBoolean(charging), "Is Charging");
        return BatteryEvent::batteryEventWithDetails(details, 0, std::move(date));
    }

    // For events that carry a date and nothing else, such as sleep and wake-up; their other nine
    // columns are exported empty.
    template<typename Event> static std::shared_ptr<QVLEvent> dated(std::shared_ptr<CalendarDate> date)
    {
        auto event = std::make_shared<Event>();
        event->setDate(std::move(date));
        return event;
    }

    // Tests cut this table by position: row 0 is the header, rows 1 to 4 are the older session and
    // rows 5 and 6 the newer one. An event added to a session shifts these ranges and the begin()
    // + 1 and begin() + 5 that rely on them.
    static std::vector<Row> expectedRows()
    {
        return {
            { "Date", "Type", "Charge", "Voltage", "Amperage", "Capacity", "Max Capacity",
                "Original Capacity", "Cycle Count", "Plugged", "Charging" },
            { "2024-03-01 10:00:00 +0000", "QVLBatteryEventType", "87", "12000", "-900", "3000", "4000",
                "4400", "12", "no", "no" },
            { "2024-03-01 10:30:00 +0000", "QVLSleepEventType", "", "", "", "", "", "", "", "", "" },
            { "2024-03-01 11:00:00 +0000", "QVLWakeUpEventType", "", "", "", "", "", "", "", "", "" },
            { "2024-03-01 11:01:00 +0000", "QVLBatteryEventType", "85", "11900", "-850", "2950", "4000",
                "4400", "12", "no", "no" },
            { "2024-03-02 09:00:00 +0000", "QVLBatteryEventType", "60", "12300", "1500", "2400", "4000",
                "4400", "12", "yes", "yes" },
            { "2024-03-02 09:05:00 +0000", "QVLBatteryEventType", "62", "12350", "1450", "2480", "4000",
                "4400", "12", "yes", "yes" },
        };
    }

    std::shared_ptr<MonitoringSession> older;
    std::shared_ptr<MonitoringSession> newer;
};

} // namespace

TEST_F(SessionStoreTest, ExportsTheStoredSessionsOldestFirstWithAnySeparator)
{
    struct Case {
        std::vector<std::string> options;
        std::string delimiter;
    };
    // The fourth case passes a backslash and a t, two characters, which the tool must turn into
    // one tab. The last gives option and value in one argument.
    std::vector<Case> const cases = {
        { {}, "," },
        { { "--excel" }, ";" },
        { { "--separator", ";" }, ";" },
        { { "--separator", "\\t" }, "\t" },
        { { "--separator=|" }, "|" },
    };
    for (auto const& [options, delimiter] : cases) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> arguments { "export", "--source", source };
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        auto rows = readCSV(result.out, delimiter);
        for (auto const& row : rows)
            EXPECT_EQ(row.size(), 11u);
        EXPECT_EQ(rows, expectedRows());
    }
}

TEST_F(SessionStoreTest, ExportsGivenFilesAndNamesTheOnesThatAreNoSessions)
{
    auto folder = home.store() + "/fixture-source-0/Sessions/";
    auto newerFile = folder + *MonitoringSessionStore::fileNameForSession(*newer);
    auto olderFile = folder + *MonitoringSessionStore::fileNameForSession(*older);
    auto notes = writeFile("notes.txt", "not a session\n");
    // An old store file: one archive holding the list of sessions.
    MonitoringSessionStore::saveToFilePre1_5Sessions({ older }, 0);

    // The two bad files stand between and after good ones, so the export must go on past them.
    // Each is named in stderr and the status is 1 all the same.
    auto result = run({ "export", newerFile, notes, olderFile, MonitoringSessionStore::filePathForIndex(0),
        home.path() + "/missing.monitoringsession" });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines(result.err),
        (std::vector<std::string> {
            "quorvel export: " + notes + ": not a monitoring session: not a binary property list",
            "quorvel export: " + home.path() + "/missing.monitoringsession: no such file" }));
    // The table is put together anew because files given by name are neither sorted nor merged: 1
    // header + 2 newer + 4 older + 4 from the old store file, whose session is the older one
    // again, make 11 rows.
    auto expected = expectedRows();
    std::vector<Row> rows { expected[0] };
    // In the order given: the newer file, the older file, the old store file.
    rows.insert(rows.end(), expected.begin() + 5, expected.end());
    rows.insert(rows.end(), expected.begin() + 1, expected.begin() + 5);
    rows.insert(rows.end(), expected.begin() + 1, expected.begin() + 5);
    EXPECT_EQ(readCSV(result.out, ","), rows);
}

TEST_F(SessionStoreTest, ExportOfABatteryWithoutSessionsFails)
{
    // Nothing goes out, not even a header long enough to fill the writer's
    // buffer on its own.
    for (auto const& separator : { std::string(","), std::string(110000, 'x') }) {
        // Eleven columns need ten separators, so the long one makes a header of over 1,100,000
        // bytes. If the header were written before the sessions were looked up, part of it would
        // already be on stdout.
        SCOPED_TRACE(separator.size());
        auto result = run({ "export", "--separator", separator, "--source", "elsewhere" });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out.size(), 0u);
        EXPECT_EQ(result.err, "quorvel export: no sessions are stored for battery elsewhere-0\n");
    }
}

// With no battery in the machine there is no folder to look in, so export asks for a name. The
// sessions command lists every stored battery in the same case.
TEST_F(SessionStoreTest, ExportWithoutABatteryNeedsASource)
{
    auto result = run({ "export", "--root", hwMachine("virtual-machine") });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("this machine has no battery; name the stored battery with --source"),
        std::string::npos)
        << result.err;
}

TEST_F(SessionStoreTest, ListsTheSessionsNewestFirst)
{
    auto result = run({ "sessions", "--source", source });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines(result.out),
        (std::vector<std::string> {
            "2024-03-02_090000.monitoringsession   2 events   " + newer->summary()->text(),
            "2024-03-01_100000.monitoringsession   4 events   " + older->summary()->text(),
        }));
    // The expected lines above take their summaries from the same model code as the tool, so one
    // text is spelled out here: 09:00 to 09:05 is 0:05 h.
    EXPECT_EQ(
        newer->summary()->text(), "Session started Sat, 2 March 2024 at 09:00:00, monitoring for 0:05 h");
}

// The second battery is saved last but listed first, so the batteries go by name and not by the
// order of saving. Each gets a heading with its sessions indented below.
TEST_F(SessionStoreTest, WithoutABatteryEveryStoredBatteryIsListed)
{
    MonitoringSessionStore::saveToFileSessions({ newer }, "another-source", 1);
    auto result = run({ "sessions", "--root", hwMachine("virtual-machine") });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines(result.out),
        (std::vector<std::string> {
            "another-source-1:",
            "  2024-03-02_090000.monitoringsession   2 events   " + newer->summary()->text(),
            "fixture-source-0:",
            "  2024-03-02_090000.monitoringsession   2 events   " + newer->summary()->text(),
            "  2024-03-01_100000.monitoringsession   4 events   " + older->summary()->text(),
        }));
}

TEST_F(SessionStoreTest, ABatteryOfTheMachineFindsItsOwnSessions)
{
    // The sample machine's battery names its folder by its service identifier.
    auto identifier = serviceIdentifier(sampleMachine());
    ASSERT_EQ(identifier.size(), 32u);
    // The fixture's own two sessions stay in the store under another name. The single line and the
    // 5 rows (header and 4 events) checked below show that they are not mixed in.
    MonitoringSessionStore::saveToFileSessions({ older }, identifier, 0);

    auto listed = run({ "sessions", "--root", sampleMachine() });
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).size(), 1u) << listed.out;
    auto exported = run({ "export", "--root", sampleMachine() });
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(readCSV(exported.out, ",").size(), 5u);
}

TEST_F(SessionStoreTest, UnreadableSessionsAreNamedAndTheRestIsRead)
{
    auto folder = home.store() + "/" + std::string(source) + "-0/Sessions/";
    auto good = FileManager::contentsAtPath(folder + "2024-03-01_100000.monitoringsession");
    ASSERT_TRUE(good);
    // A binary property list ends in a 32-byte trailer. Cut to 100 bytes, the file has its last 32
    // at offset 100 - 32 = 68, which is the byte the message names.
    writeFile("truncated", std::string(good->begin(), good->begin() + 100));
    // The file is written in the home folder and moved, since its place in the store needs a name
    // that sorts before the two good sessions.
    ASSERT_TRUE(FileManager::moveItemAtPath(
        home.path() + "/truncated", folder + "2024-02-01_000000.monitoringsession"));
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. A tool that opened it like a plain file would hang.
    ASSERT_EQ(::mkfifo((folder + "2024-02-02_000000.monitoringsession").c_str(), 0644), 0);
    // Each command names them in the order it reads: the list newest
    // first, the export oldest first.
    for (auto const* command : { "sessions", "export" }) {
        SCOPED_TRACE(command);
        auto result = run({ command, "--source", source });
        EXPECT_EQ(result.status, 0) << "the rest was read";
        auto prefix = std::string("quorvel ") + command + ": " + folder;
        auto fifo = prefix + "2024-02-02_000000.monitoringsession: not a regular file; skipped\n";
        auto truncated = prefix
            + "2024-02-01_000000.monitoringsession: not a monitoring session: byte 68: the property list ends"
              " early: its last 32 bytes are no trailer; skipped\n";
        bool listing = std::string(command) == "sessions";
        // The FIFO is dated a day after the truncated file, so it comes first in the list and
        // second in the export.
        EXPECT_EQ(result.err, listing ? fifo + truncated : truncated + fifo);
        // The list has one line for each good session; the export has the header, 4 events and 2
        // events.
        EXPECT_EQ(lines(result.out).size(), listing ? 2u : 7u) << result.out;
    }
}

TEST_F(SessionStoreTest, SessionsWithUnreadableEventsAreNamed)
{
    // A stored session whose events cannot all be read is named, never
    // passed over in silence: without its list it is skipped, with some
    // events unreadable the others are shown.
    auto folder = home.store() + "/" + std::string(source) + "-0/Sessions/";
    auto olderFile = folder + "2024-03-01_100000.monitoringsession";
    // Named one second after the original, so it sorts between the older and the newer session.
    // Each kind of damage writes to this same path, so one damaged file is in the store at a time.
    auto damaged = folder + "2024-03-01_100001.monitoringsession";
    struct Case {
        char const* kind;
        bool skipped;
    };
    // The flag tells whether the damage costs the whole session or leaves events that can still be
    // read.
    for (auto const& [kind, skipped] : std::initializer_list<Case> {
             { "no-events", true },
             { "events-not-a-list", true },
             { "names-itself", false },
             { "names-nothing", false },
             { "later-kind", false },
         }) {
        SCOPED_TRACE(kind);
        auto python = ChildProcess::run("/usr/bin/python3",
            { QUORVEL_SOURCE_DIR "/tests/support/damage_session.py", olderFile, damaged, kind });
        ASSERT_EQ(python.status, 0) << python.err;
        // The second text stops short on purpose: each command ends it with its own word,
        // "counted" for the list and "exported" for the export.
        std::string problem = skipped ? "holds no list of events; skipped"
                                      : "holds events that this release cannot read; the others are ";
        auto expected = expectedRows();
        for (auto const* command : { "sessions", "export" }) {
            SCOPED_TRACE(command);
            auto result = run({ command, "--source", source });
            EXPECT_EQ(result.status, 0) << result.err;
            bool listing = std::string(command) == "sessions";
            EXPECT_EQ(result.err,
                std::string("quorvel ") + command + ": " + damaged + ": " + problem
                    + (skipped        ? ""
                            : listing ? "counted"
                                      : "exported")
                    + "\n");
            if (listing) {
                // Newest first puts the damaged copy at index 1, between the newer session and the
                // original. It still counts 4 events, as many as the original.
                auto rows = lines(result.out);
                ASSERT_EQ(rows.size(), skipped ? 2u : 3u) << result.out;
                if (!skipped) {
                    EXPECT_TRUE(rows[1].starts_with("2024-03-01_100001.monitoringsession   4 events "))
                        << result.out;
                }
                continue;
            }
            // The damaged copy's readable events follow the original's.
            std::vector<Row> rows(expected.begin(), expected.begin() + 5);
            if (!skipped)
                rows.insert(rows.end(), expected.begin() + 1, expected.begin() + 5);
            // With a damaged copy that is partly readable the export has 1 + 4 + 4 + 2 = 11 rows;
            // with a skipped one it has the usual 7.
            rows.insert(rows.end(), expected.begin() + 5, expected.end());
            EXPECT_EQ(readCSV(result.out, ","), rows);
        }
        // A session file given by name is read whole, and told of the same way.
        auto given = run({ "export", damaged });
        // A skipped session leaves the status at 0 when the store is read, since others remain.
        // Here it is the one file asked for, so nothing is left to export and the status is 1.
        EXPECT_EQ(given.status, skipped ? 1 : 0);
        EXPECT_EQ(
            given.err, "quorvel export: " + damaged + ": " + problem + (skipped ? "" : "exported") + "\n");
    }
}

TEST_F(SessionStoreTest, ExportedTextsFollowTheCSVRules)
{
    // A date whose stored format writes a double quote is quoted with the
    // quote doubled; formats that would write line breaks or thousands of
    // bytes give way to the standard one. Python's csv module reads each
    // export back as one row per event, eleven fields each.
    auto quoting = reading(at(10, 0), 87, 12000, -900, 3000, false, false);
    // The format %Y "%H" turns 10:00 on 1 March 2024 into 2024 "10", a field that has to be quoted
    // in the CSV.
    quoting->setDate(std::make_shared<CalendarDate>(at(10, 0)->timeIntervalSinceReferenceDate(),
        TimeZone::gmt(), std::make_shared<std::string const>("%Y \"%H\"")));
    MonitoringSession quoted(MonitoringSession::EventList { quoting });
    auto quotedFile = home.path() + "/quoted.monitoringsession";
    // Archived straight to a file outside the store, so that export reads it by name and the two
    // stored sessions stay out of the rows.
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(&quoted, quotedFile));
    struct Case {
        std::string file;
        size_t events;
        std::string date;
    };
    std::vector<Case> const cases = {
        { quotedFile, 1, "2024 \"10\"" },
        { QUORVEL_SOURCE_DIR "/fuzz/corpus/csv-injection", 3, "2007-06-12 00:13:20 +0000" },
        { QUORVEL_SOURCE_DIR "/fuzz/corpus/long-format", 20, "2007-06-12 00:13:20 +0000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto result = run({ "export", c.file });
        ASSERT_EQ(result.status, 0) << result.err;
        auto rows = readCSV(result.out, ",");
        // One row for each event and one for the header. A line break let through unquoted from a
        // date would raise this count. A failure prints at most 2000 bytes of the output.
        ASSERT_EQ(rows.size(), c.events + 1) << result.out.substr(0, 2000);
        for (size_t i = 1; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 11u);
            EXPECT_EQ(rows[i][0], c.date);
            EXPECT_EQ(rows[i][1], "QVLBatteryEventType");
        }
    }
}
