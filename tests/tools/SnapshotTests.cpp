/*
 * Runs the tool's snapshot and snapshots commands as child processes and checks their tables,
 * their errors and the collection file they leave in the store. Some tests save a collection
 * through the model under a fixed source name and list it with --source; others let the tool take
 * snapshots of a fixture machine given by --root and read the file back. Both ways need this
 * process and the tool to use the same store. The tables are compared as text, so a change of
 * layout shows up here too.
 */
#include "ToolTest.h"
#include <cstdlib>
#include <filesystem>
#include <model/BatterySnapshots.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;
using namespace Model;

namespace {

// Stands in for a battery's identifier, so a listing with --source needs no machine that has this
// battery.
constexpr char const* source = "fixture-source";

class SnapshotTest : public ToolTest {
protected:
    // Three snapshots, taken in the order a, b, c; b has the least capacity
    // and the most cycles.
    void storeSnapshots() const
    {
        BatterySnapshots snapshots;
        add(snapshots, 1, 4000, 50, "a");
        add(snapshots, 2, 3800, 120, "b");
        add(snapshots, 3, 3900, 80, "c");
        // A failed ASSERT returns from this helper alone; the test that called it runs on.
        ASSERT_TRUE(snapshots.saveToFileForBattery(source, 0));
    }

    static void add(BatterySnapshots& snapshots, int month, int maxCapacity, int cycles, char const* comment)
    {
        // Plugged in: a record on battery power would start its timer.
        auto battery = std::make_shared<Battery>(80, 12000, 0, cycles, true, false);
        battery->setMaxCapacity(maxCapacity);
        // Together with the maximum this gives the health column: 4000 of 4400 mAh is 90.9 %,
        // shown as 91 %.
        battery->setDesignCapacity(4400);
        snapshots.addShot(battery);
        // The shot is fetched back by index to be changed, which relies on addShot putting it
        // last.
        auto shot = snapshots.shotAtIndex(snapshots.count() - 1);
        // Replaces the time of the test run by noon GMT on the first of the month. The expected
        // rows show 12:00:00, so the tool has to print these dates in GMT.
        shot->setDate(CalendarDate::fromComponents(2024, month, 1, 12, 0, 0, TimeZone::gmt()));
        shot->setComment(String::create(comment));
    }

    // A row's cells after the date, which the table separates by three
    // spaces or more.
    static std::vector<std::string> cells(std::string const& row)
    {
        // The single blank between date and time does not match the three-blank search, so the
        // first match lies after the whole date. Each round skips the padding, cuts up to the next
        // wide gap and goes on from there; "before the trip" stays one cell because its blanks are
        // single. A row must not end in a wide gap, since substr would then start at npos and
        // throw.
        std::vector<std::string> result;
        size_t start = row.find("   ");
        while (start != std::string::npos) {
            start = row.find_first_not_of(' ', start);
            auto end = row.find("   ", start);
            result.push_back(row.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end;
        }
        return result;
    }

    // The comments of the listed rows, in order.
    static std::string commentsOf(std::string const& table)
    {
        std::string comments;
        auto rows = lines(table);
        // Starts at 1 to skip the heading. Taking the last character works for comments of one
        // character, and a row must not be empty.
        for (size_t i = 1; i < rows.size(); ++i)
            comments += rows[i].back();
        return comments;
    }
};

} // namespace

TEST_F(SnapshotTest, ListsSortedByEachMode)
{
    storeSnapshots();
    struct Case {
        std::vector<std::string> options;
        std::string order;
    };
    // By capacity the order is b 3800, c 3900, a 4000, hence "bca"; by cycles it is a 50, c 80, b
    // 120, hence "acb". No ascending mode gives the same order as another, so a mixed-up sort key
    // is noticed. Without options the listing goes by date, oldest first.
    std::vector<Case> const cases = {
        { {}, "abc" },
        { { "--sort", "date" }, "abc" },
        { { "--sort", "date", "--descending" }, "cba" },
        { { "--sort", "capacity" }, "bca" },
        { { "--sort", "capacity", "--descending" }, "acb" },
        { { "--sort", "cycles" }, "acb" },
        { { "--sort", "cycles", "--descending" }, "bca" },
    };
    for (auto const& [options, order] : cases) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> arguments { "snapshots", "--source", source };
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = run(arguments);
        // Ends the test at the first run that fails, while a wrong order below still lets the
        // remaining cases run.
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(commentsOf(result.out), order) << result.out;
    }
}

TEST_F(SnapshotTest, RowsShowCapacitiesHealthAndCycles)
{
    storeSnapshots();
    auto result = run({ "snapshots", "--source", source });
    // Health is rounded to the nearest per cent: 3800 of 4400 is 86.4, shown as 86, and 3900 of
    // 4400 is 88.6, shown as 89.
    EXPECT_EQ(lines(result.out),
        (std::vector<std::string> {
            "DATE                  MAX CAPACITY   DESIGN CAPACITY   HEALTH   CYCLES   COMMENT",
            "2024-01-01 12:00:00       4000 mAh          4400 mAh     91 %       50   a",
            "2024-02-01 12:00:00       3800 mAh          4400 mAh     86 %      120   b",
            "2024-03-01 12:00:00       3900 mAh          4400 mAh     89 %       80   c",
        }));
}

TEST_F(SnapshotTest, TakesSnapshotsOfTheBatteryIntoItsCollection)
{
    auto root = testMachine("on-battery");
    auto first = run({ "snapshot", "--root", root, "--comment", "before the trip" });
    ASSERT_EQ(first.status, 0) << first.err;
    auto second = run({ "snapshot", "--root", root });
    ASSERT_EQ(second.status, 0) << second.err;
    // A heading and one row: the command prints the snapshot it took, not the whole collection,
    // which holds two by now.
    EXPECT_EQ(lines(second.out).size(), 2u) << second.out;
    // The date is the moment of the run and cannot be predicted; cells leaves it out.
    EXPECT_EQ(cells(lines(first.out).at(1)),
        (std::vector<std::string> { "4000 mAh", "4400 mAh", "91 %", "321", "before the trip" }))
        << first.out;

    auto folders = storeFolders();
    // One folder after two runs shows that both snapshots went to the same collection.
    ASSERT_EQ(folders.size(), 1u);
    auto snapshots = KeyedUnarchiver::unarchiveObjectOfClassWithFile<BatterySnapshots>(
        home.store() + "/" + folders[0] + "/snapshots.batterysnapshots");
    ASSERT_TRUE(snapshots);
    ASSERT_EQ(snapshots->count(), 2);
    EXPECT_EQ(snapshots->shotAtIndex(0)->comment()->text(), "before the trip");
    // Without --comment the shot has no comment object at all, rather than an empty one.
    EXPECT_FALSE(snapshots->shotAtIndex(1)->comment());
    auto const& battery = *snapshots->shotAtIndex(0)->battery();
    EXPECT_EQ(battery.maxCapacity(), 4000);
    EXPECT_EQ(battery.designCapacity(), 4400);
    EXPECT_EQ(battery.cycleCount(), 321);

    // The listing finds the same collection through the battery.
    auto listed = run({ "snapshots", "--root", root });
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).size(), 3u) << listed.out;
    EXPECT_TRUE(lines(listed.out).at(1).ends_with("before the trip")) << listed.out;
}

TEST_F(SnapshotTest, AFileThatHoldsSomethingElseIsNotWrittenOver)
{
    auto root = testMachine("on-battery");
    // A real snapshot first, so that the folder and the file name are those the tool itself uses
    // for this battery.
    ASSERT_EQ(run({ "snapshot", "--root", root }).status, 0);
    auto path = home.store() + "/" + storeFolders().at(0) + "/snapshots.batterysnapshots";
    writeFile("garbage", "not snapshots");
    ASSERT_TRUE(FileManager::removeItemAtPath(path));
    ASSERT_TRUE(FileManager::moveItemAtPath(home.path() + "/garbage", path));

    // Reading and writing must refuse the file alike, with nothing on standard output and a
    // message that differs in the command's name only.
    for (auto const* command : { "snapshot", "snapshots" }) {
        auto result = run({ command, "--root", root });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
            std::string("quorvel ") + command + ": " + path
                + ": not a collection of battery snapshots: not a binary property list\n");
    }
    auto bytes = FileManager::contentsAtPath(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "not snapshots");
}

TEST_F(SnapshotTest, APartlyReadableFileIsListedButNeverRewritten)
{
    auto root = testMachine("on-battery");
    ASSERT_EQ(run({ "snapshot", "--root", root, "--comment", "first" }).status, 0);
    // The folder's name is the battery's identifier and two more characters. They are cut off
    // below, because snapshotsForBattery takes the identifier and the index apart.
    auto folder = storeFolders().at(0);
    auto path = home.store() + "/" + folder + "/snapshots.batterysnapshots";
    // A member that this release cannot read, as a later release might add.
    auto snapshots = BatterySnapshots::snapshotsForBattery(folder.substr(0, folder.size() - 2), 0);
    ASSERT_TRUE(snapshots);
    // The string goes straight into the collection's own array, past addShot, and is archived with
    // the one good snapshot.
    snapshots->shots()->addObject(String::create("a member of another kind"));
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(snapshots.get(), path));
    // Read after the odd member was added and before either command runs, so it is the state that
    // both must leave alone.
    auto before = FileManager::contentsAtPath(path);

    auto listed = run({ "snapshots", "--root", root });
    EXPECT_EQ(listed.status, 0);
    // The heading and the one readable snapshot.
    EXPECT_EQ(lines(listed.out).size(), 2u) << listed.out;
    EXPECT_EQ(listed.err,
        "quorvel snapshots: " + path
            + ": holds snapshots that this release cannot read; the others are shown\n");

    // Saving only what could be read would lose the odd member for good, so the command has to
    // fail instead of adding its shot.
    auto taken = run({ "snapshot", "--root", root });
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.out, "");
    EXPECT_EQ(taken.err,
        "quorvel snapshot: " + path
            + ": holds snapshots that this release cannot read; it is left as it is\n");
    EXPECT_EQ(FileManager::contentsAtPath(path), before);
}

TEST_F(SnapshotTest, SnapshotsTakenAtOnceAreAllKept)
{
    auto root = testMachine("on-battery");
    // Creates the collection first, so the ten writers below compete over a file that already
    // exists.
    ASSERT_EQ(run({ "snapshot", "--root", root }).status, 0);
    std::vector<std::unique_ptr<ChildProcess>> children;
    // Starts the ten processes before waiting for the first, so that their reading and saving can
    // overlap.
    for (int i = 0; i < 10; ++i)
        children.push_back(std::make_unique<ChildProcess>(QUORVEL_TOOL,
            std::vector<std::string> { "snapshot", "--root", root, "--comment", std::to_string(i) },
            environment()));
    for (auto& child : children)
        EXPECT_EQ(child->wait(), 0) << child->errors();
    auto folder = home.store() + "/" + storeFolders().at(0);
    auto stored = BatterySnapshots::readFile(folder + "/snapshots.batterysnapshots");
    ASSERT_TRUE(stored.snapshots);
    // The first snapshot and the ten taken together. Two writers that both read the same state and
    // then saved would lose one and give fewer.
    EXPECT_EQ(stored.snapshots->count(), 11);
    // Temporary files of a killed writer go with the next save.
    writeFile("stale", "half a file");
    ASSERT_TRUE(FileManager::moveItemAtPath(home.path() + "/stale", folder + "/.quorvel-write-Ab12Cd"));
    ASSERT_EQ(run({ "snapshot", "--root", root }).status, 0);
    // The comparison covers the whole folder: the stale file must be gone, and a lock or temporary
    // file left there by the save would fail it too.
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        std::vector<std::string> { "snapshots.batterysnapshots" });
}

TEST_F(SnapshotTest, CommentsCannotSteerTheTerminal)
{
    struct Case {
        std::string comment;
        std::string shown;
    };
    Case const cases[] = {
        { "\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title" },
        { "\x1b[2Jcleared", "\\x1b[2Jcleared" },
        { "two\nrows", "two\\x0arows" },
        { "\xc2\x9b"
          "2J C1",
            "\\u009b2J C1" },
        { "Grüße, \\ and \"quotes\"", "Grüße, \\ and \"quotes\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shown);
        BatterySnapshots snapshots;
        add(snapshots, 1, 4000, 50, "");
        snapshots.shotAtIndex(0)->setComment(String::create(c.comment));
        // Saves to the same source in each round and replaces the previous collection, so there is
        // one row to check.
        ASSERT_TRUE(snapshots.saveToFileForBattery(source, 0));
        auto listed = run({ "snapshots", "--source", source });
        EXPECT_EQ(listed.status, 0);
        // Also shows that a newline in a comment does not start a row of its own.
        ASSERT_EQ(lines(listed.out).size(), 2u) << listed.out;
        EXPECT_TRUE(lines(listed.out)[1].ends_with("   " + c.shown)) << listed.out;
    }
}

TEST_F(SnapshotTest, NeedsABattery)
{
    auto result = run({ "snapshot", "--root", hwMachine("virtual-machine") });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvel snapshot: this machine has no battery\n");
    // The fixture has one battery, so 0 is the highest index and 1 is just past it.
    auto second = run({ "snapshot", "--root", testMachine("on-battery"), "--index", "1" });
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(
        second.err, "quorvel snapshot: this machine has no battery 1 (batteries are numbered from 0 to 0)\n");
}

TEST_F(SnapshotTest, ListingFallsBackToSnapshotsMovedFromAnOlderRelease)
{
    // The fixture laptop, its battery given a serial number so that it has an
    // identity of its own.
    auto root = home.path() + "/machine";
    // Works on a copy, since the serial number written next must not end up in the shared fixture.
    std::filesystem::copy(testMachine("on-battery"), root, std::filesystem::copy_options::recursive);
    writeFile("machine/sys/class/power_supply/BAT0/serial_number", "S-42\n");
    ::setenv("QUORVEL_ROOT", root.c_str(), 1);
    // The variable points the model in this process at the copy for this one call, and is cleared
    // right after so that later code does not inherit it.
    auto machine = ZRSystemInformation::systemUniqueID();
    ::unsetenv("QUORVEL_ROOT");
    // If the two were equal, the collection saved below would be the battery's own and the
    // fallback would not be tested.
    ASSERT_NE(machine, serviceIdentifier(root)) << "the fixture battery has an identity of its own";
    BatterySnapshots moved;
    add(moved, 1, 4000, 50, "m");
    ASSERT_TRUE(moved.saveToFileForBattery(machine, 0));

    auto result = run({ "snapshots", "--root", root });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(commentsOf(result.out), "m") << result.out;
    // The user is told which source the shown snapshots belong to.
    EXPECT_NE(result.err.find("--source " + machine), std::string::npos) << result.err;

    // Once the battery has snapshots of its own, those are shown.
    ASSERT_EQ(run({ "snapshot", "--root", root, "--comment", "o" }).status, 0);
    // The result is "o" and not "mo": the two collections are not merged.
    EXPECT_EQ(commentsOf(run({ "snapshots", "--root", root }).out), "o");
}
