/*
 * Runs "quorvel dump" on archives and on files that are none, and compares the printed tree and
 * the messages. One archive is built here from model objects and compared as a whole; the hostile
 * ones come from the fuzz corpus and are checked for one telling line each. Damage inside a
 * readable archive is shown in the tree and still ends with status 0. A file that cannot be read
 * as an archive ends with status 1, an empty standard output and a single message.
 */
#include "ToolTest.h"
#include <model/BatteryEvent.h>
#include <model/SleepEvent.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <sys/stat.h>

using namespace Base;
using namespace Model;

namespace {

using DumpTest = ToolTest;

}

TEST_F(DumpTest, ShowsASessionAsATree)
{
    // A fixed date in GMT keeps the expected text the same whatever the time zone of the machine.
    auto date = CalendarDate::fromComponents(2024, 3, 1, 10, 0, 0, TimeZone::gmt());
    auto details = Dictionary::create();
    details->setObject(Number::create(87), "Current Capacity");
    details->setObject(String::create("AC Power"), "Power Source State");
    auto sleep = std::make_shared<SleepEvent>();
    // The same date object twice: archived once, shown once.
    sleep->setDate(date);
    MonitoringSession session({ BatteryEvent::batteryEventWithDetails(details, 0, date), sleep });
    session.setComment(String::create("On the \"train\""));
    auto path = home.path() + "/fixture.monitoringsession";
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(&session, path));

    auto result = run({ "dump", path });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The number after # is the object's place in the archive's table, so a shared object keeps
    // its number: both events name #4, and the second time it is not unfolded. NS.time counts
    // seconds from 2001-01-01 UTC: 8460 days and 10 hours are 8460 * 86400 + 36000 = 730980000.
    EXPECT_EQ(result.out, R"($version: 100000
$archiver: "NSKeyedArchiver"
$top: dictionary, 1 entry
  root: MonitoringSession #1
    events: NSMutableArray #2, 2 members
      [0]: BatteryEvent #3
        date: NSCalendarDate #4
          NS.time: 730980000 (2024-03-01 10:00:00 +0000)
          NS.timezone: NSTimeZone #5
            NS.name: "GMT"
          NS.format: "%Y-%m-%d %H:%M:%S %z"
        details: NSMutableDictionary #10, 2 entries
          Current Capacity: 87
          Power Source State: "AC Power"
      [1]: SleepEvent #17
        date: NSCalendarDate #4 (shown above)
    comment: "On the \"train\""
$objects: 22 objects, shown from $top
)");
}

TEST_F(DumpTest, HostileArchivesAreShownWithoutLoopingOrOverflowing)
{
    struct Case {
        std::string file;
        std::string marker;
    };
    // Each marker is a piece of the tree that appears only if the reader got past the trouble. In
    // the last one [199] is the 200th member, as members are counted from 0.
    std::vector<Case> const cases = {
        { "cycle", "date: BatteryEvent #1 (cycle: refers back to an object being shown)" },
        { "deep", "(nested too deep, not shown)" },
        { "bad-uid", "date: #99 (no such object)" },
        { "unknown-class", "root: NoSuchClass #1" },
        // "$objects" holds a UID naming itself.
        { "self-uid", "root: #1 -> #1 -> (cycle: refers back to an object being shown)" },
        // Many UIDs naming one event of many keys: shown once, then named.
        { "shared-instance", "[199]: BatteryEvent #206 (shown above)" },
    };
    for (auto const& [file, marker] : cases) {
        SCOPED_TRACE(file);
        auto path = QUORVEL_SOURCE_DIR "/fuzz/corpus/" + file;
        auto result = run({ "dump", path });
        // Broken references are part of what a dump is for, so they are no error. Finishing at all
        // is half of the test for the files with cycles.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(marker), std::string::npos) << result.out;
        // A tree cut at the nesting limit says so where messages go.
        EXPECT_EQ(result.err,
            file == "deep" ? "quorvel dump: " + path
                    + ": objects nest more than 200 levels deep; the deeper ones are not shown\n"
                           : "");
    }
}

TEST_F(DumpTest, AFileThatIsNoKeyedArchiveIsAnError)
{
    // A property list that is not an archive: {"a": 1}, written by Python.
    ChildProcess python("/usr/bin/python3",
        { "-c",
            "import plistlib, sys; open(sys.argv[1], 'wb').write(plistlib.dumps({'a': 1}, "
            "fmt=plistlib.FMT_BINARY))",
            home.path() + "/plain.plist" });
    // Without the property list its case below would meet a missing file and fail for the wrong
    // reason, so the test stops here and shows Python's own message.
    ASSERT_EQ(python.wait(), 0) << python.errors();
    auto fifo = home.path() + "/fifo";
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait forever. The
    // tool has to look at the kind of file first, or the test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> const cases = {
        { writeFile("notes.txt", "not an archive\n"), "not a keyed archive" },
        { home.path() + "/plain.plist", "not a keyed archive" },
        { QUORVEL_SOURCE_DIR "/fuzz/corpus/truncated", "not a keyed archive" },
        { home.path() + "/missing", "no such file" },
        { home.path(), "a folder, not a file" },
        { fifo, "a FIFO, not a regular file" },
    };
    for (auto const& [path, message] : cases) {
        SCOPED_TRACE(path);
        auto result = run({ "dump", path });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // The exact text is compared, so the message must name the path as given and come once.
        EXPECT_EQ(result.err, "quorvel dump: " + path + ": " + message + "\n");
    }
}

// A file name is outside input: its control characters are escaped, so that
// it cannot retitle or clear the terminal.
TEST_F(DumpTest, FileNamesInMessagesHaveTheirControlCharactersEscaped)
{
    auto path = home.path() + "/\x1b]0;owned\x07\x1b[2J\xc2\x9b.plist";
    auto result = run({ "dump", path });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
        "quorvel dump: " + home.path() + "/\\x1b]0;owned\\x07\\x1b[2J\\u009b.plist: no such file\n");
    // This file exists, so the name passes through the message for a wrong format and not the one
    // for a missing file.
    auto notArchive = writeFile("\x1b[31mred.txt", "text\n");
    result = run({ "dump", notArchive });
    EXPECT_EQ(result.err, "quorvel dump: " + home.path() + "/\\x1b[31mred.txt: not a keyed archive\n");
}
