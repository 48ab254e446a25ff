/*
 * Runs the agent against a fixture machine and a home of the test's own, then compares its stages,
 * its error output and the files it leaves behind. Most tests take the same path: choose a
 * machine, write an old store, run the agent, and read the new layout back through the model
 * classes. The home lasts for a whole test, so loops over cases remove what the case before them
 * left. Two tests call the agent's code directly instead, for parsing arguments and for deciding
 * whether there is a job to do.
 */
#include "AgentTest.h"
#include <agent/AgentArguments.h>
#include <agent/MigrationAgent.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <optional>
#include <platform/base/String.h>
#include <platform/base/UserDefaults.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace Base;
using namespace HW;
using namespace Model;

using namespace Status;

// Nothing of an earlier release: the agent says so, and where it looked,
// instead of going through stages that find nothing.
TEST_F(AgentTest, WithoutOldDataItSaysThereIsNothingToConvert)
{
    struct Case {
        char const* name;
        int batteries;
        bool powerSupplies;
    };
    Case const cases[] = {
        { "one battery", 1, true },
        { "a charger only", 0, true },
        { "no power supplies at all", 0, false },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // laptop() adds a charger even for zero batteries, so the case without power supplies
        // takes the bare fixture machine.
        useMachine(testCase.powerSupplies ? MachineTree::laptop(testCase.batteries)
                                          : std::make_unique<MachineTree>("intel-laptop"));
        auto result = run();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines(),
            Lines { "Nothing to convert: no sessions, snapshots or log file of an earlier release for this "
                    "machine in "
                + home.store() });
        EXPECT_EQ(result.out.find_first_of("\r\x1b"), std::string::npos)
            << "plain lines when not on a terminal";
        EXPECT_FALSE(FileManager::fileExistsAtPath(home.path() + "/.local"))
            << "nothing to convert, nothing made";
    }
}

TEST_F(AgentTest, OldLogFileMovesIntoTheLogFolderButNeverOverAFile)
{
    useMachine(MachineTree::laptop(1));
    struct Case {
        char const* name;
        bool logFolder;
        bool fileAtNewPath;
        // False just where a file already stands at the new path; a missing log folder does not
        // prevent the move.
        bool moved;
    };
    Case const cases[] = {
        { "no log folder yet", false, false, true },
        { "log folder", true, false, true },
        { "a log already there", true, true, false },
    };
    auto newLog = home.logs() + "/Quorvel.log";
    auto oldLog = home.store() + "/InternalBattery-0.log";
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Takes away the store and the log folder together. Without this the log moved by the
        // first case would stand in the way of the second.
        FileManager::removeItemAtPath(home.path() + "/.local");
        ASSERT_TRUE(oldStore().writeLog(3));
        auto oldText = text(oldLog);
        if (testCase.logFolder) {
            ASSERT_TRUE(FileManager::createDirectoryAtPath(home.logs(), true));
        }
        if (testCase.fileAtNewPath)
            write(newLog, "newer log\n");

        auto result = run();
        EXPECT_EQ(result.status, 0);
        // The same stages and exit status are expected in all three cases: a refused move is
        // reported on standard error and does not stop the run.
        EXPECT_EQ(result.lines(), (Lines { loadingLog, savingLog, loadingSessions, loadingSnapshots, done }));
        EXPECT_EQ(text(oldLog), testCase.moved ? "<missing>" : oldText);
        EXPECT_EQ(text(newLog),
            testCase.moved               ? oldText
                : testCase.fileAtNewPath ? "newer log\n"
                                         : "<missing>");
        EXPECT_TRUE(FileManager::isDirectoryAtPath(home.logs())) << "the log folder is made when missing";
        // Compares two truth values, so the message must appear when the log stays and must be
        // absent when it moves.
        EXPECT_EQ(result.err.find("Could not move the old log file") != std::string::npos, !testCase.moved)
            << result.err;
    }
}

// A run killed between the two steps of the log's move leaves the log
// under both names; the next run finishes the move instead of keeping both.
TEST_F(AgentTest, ALogMoveStoppedBetweenItsStepsIsFinished)
{
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeLog(3));
    auto oldLog = home.store() + "/InternalBattery-0.log";
    auto newLog = home.logs() + "/Quorvel.log";
    auto oldText = text(oldLog);
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.logs(), true));
    // A hard link gives one file two names. That sets this state apart from the case above with a
    // different file at the new path, where the old log has to stay.
    ASSERT_EQ(::link(oldLog.c_str(), newLog.c_str()), 0);

    auto result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(text(oldLog), "<missing>");
    EXPECT_EQ(text(newLog), oldText);
    EXPECT_EQ(result.err.find("Could not move"), std::string::npos) << result.err;
    EXPECT_EQ(run().err.find("Could not move"), std::string::npos) << "nor on a later run";
}

TEST_F(AgentTest, AnEmptyPerIndexFolderIsStillSaved)
{
    useMachine(MachineTree::laptop(1));
    // An empty folder is enough to count as old data: the agent goes through its stages instead of
    // reporting that there is nothing to convert.
    ASSERT_TRUE(FileManager::createDirectoryAtPath(oldSessions(0), true));
    auto result = run();
    EXPECT_EQ(result.status, 0);
    // No stage for saving the log or the snapshots, since neither exists; the sessions are saved
    // although there are none to copy.
    EXPECT_EQ(
        result.lines(), (Lines { loadingLog, loadingSessions, savingSessions, loadingSnapshots, done }));
    for (auto const& identifier : { machineIdentifier(), batteryIdentifier(0) }) {
        EXPECT_TRUE(FileManager::isDirectoryAtPath(folder(identifier, 0) + "/Sessions")) << identifier;
        EXPECT_TRUE(names(folder(identifier, 0) + "/Sessions").empty()) << identifier;
    }
    EXPECT_TRUE(FileManager::isDirectoryAtPath(oldSessions(0))) << "the old folder stays";
}

TEST_F(AgentTest, OnPowerPCNoSessionReachesABatteryFolder)
{
    useMachine(MachineTree::laptop(1, "powerbook-g4"));
    ASSERT_TRUE(ZRSystemInformation::isPowerPC());
    auto machineFolder = machineIdentifier() + "-0";
    // If both identifiers were equal, the machine's folder and the battery's would be the same
    // one, and the check on the store's contents below could not tell them apart.
    ASSERT_NE(batteryIdentifier(0), machineIdentifier()) << "the battery has an identifier of its own";
    ASSERT_TRUE(oldStore().writeSessions(0, 3, 5));
    ASSERT_TRUE(oldStore().writeSnapshots(0, 4));

    auto result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines(),
        (Lines { loadingLog, loadingSessions, savingSessions, loadingSnapshots, savingSnapshots,
            deletingSnapshots, done }));
    // The list is exact, so a battery folder or an old snapshots file still in the store would
    // fail it.
    EXPECT_EQ(names(home.store()), (Lines { machineFolder, "Sessions" }));
    EXPECT_EQ(names(home.store() + "/" + machineFolder + "/Sessions"), names(oldSessions(0)));
    ASSERT_TRUE(BatterySnapshots::snapshotsForBattery(machineIdentifier(), 0));
    EXPECT_EQ(BatterySnapshots::snapshotsForBattery(machineIdentifier(), 0)->count(), 4);
    // Making a battery manager starts listening for sleep and wake, which
    // reports the missing system bus.
    EXPECT_EQ(result.err.find("No system bus"), std::string::npos) << "no battery manager was made:\n"
                                                                   << result.err;
}

TEST_F(AgentTest, TwoBatteriesInOrderEachInItsOwnFolders)
{
    useMachine(MachineTree::laptop(2));
    auto store = oldStore();
    // The two batteries get different numbers of sessions, events and snapshots, so that data
    // ending up with the wrong battery shows in the checks below.
    ASSERT_TRUE(store.writeSessions(0, 3, 30) && store.writeSessions(1, 2, 20));
    ASSERT_TRUE(store.writeSnapshots(0, 6) && store.writeSnapshots(1, 4));

    auto result = run();
    EXPECT_EQ(result.status, 0);
    // Battery 0 goes through all five stages before battery 1 begins. The log is handled once,
    // ahead of both, and as there is no old log its saving stage is absent.
    Lines round { loadingSessions, savingSessions, loadingSnapshots, savingSnapshots, deletingSnapshots };
    Lines expected { loadingLog };
    expected.insert(expected.end(), round.begin(), round.end());
    expected.insert(expected.end(), round.begin(), round.end());
    expected.push_back(done);
    EXPECT_EQ(result.lines(), expected);
    EXPECT_EQ(result.err.find("No system bus"), std::string::npos)
        << "the worker's battery managers do not listen for sleep and wake";

    auto machine = machineIdentifier();
    // Begins with the old Sessions folder, which stays. The loop adds a machine folder and a
    // battery folder for each index, which makes five names for two batteries.
    std::set<std::string> expectedFolders { "Sessions" };
    for (int32_t index : { 0, 1 }) {
        SCOPED_TRACE(index);
        int eventCount = index == 0 ? 30 : 20;
        for (auto const& identifier : { machine, batteryIdentifier(index) }) {
            expectedFolders.insert(identifier + "-" + std::to_string(index));
            EXPECT_EQ(names(folder(identifier, index) + "/Sessions"), names(oldSessions(index)))
                << identifier;
            // Equal file names do not prove equal contents, so each copy is also loaded and its
            // events counted: 30 in battery 0's sessions, 20 in battery 1's.
            auto sessions = MonitoringSessionStore::loadSessionsForBattery(identifier, index);
            ASSERT_TRUE(sessions);
            for (auto const& session : *sessions)
                EXPECT_EQ(session->events().size(), size_t(eventCount)) << identifier;
        }
        auto snapshots = BatterySnapshots::snapshotsForBattery(machine, index);
        ASSERT_TRUE(snapshots);
        EXPECT_EQ(snapshots->count(), index == 0 ? 6 : 4);
        EXPECT_FALSE(FileManager::fileExistsAtPath(BatterySnapshots::pathForIndex(index)));
    }
    auto folders = names(home.store());
    // Compared as sets, because the order of the identifiers is of no interest. The store's plain
    // files are listed too, so a leftover snapshots file would show up here.
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()), expectedFolders);
}

namespace {

// Tells a rewritten file from one left alone even when the bytes are the same: replacing a file by
// a new one changes the inode, writing into it changes the modification time.
struct FileState {
    ino_t inode;
    // Nanoseconds since the epoch: 2 seconds and 5 nanoseconds become 2000000005. Whole seconds
    // would miss a rewrite soon after the first run.
    int64_t modified;
    off_t size;
    bool operator==(FileState const&) const = default;
};

// Keyed by path, so that two results also differ when a file was added, removed or renamed.
// Folders are left out, and so is a file that stat fails on.
std::map<std::string, FileState> filesUnder(std::string const& folder)
{
    std::map<std::string, FileState> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info { };
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0)
            files[entry.path()]
                = { info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec, info.st_size };
    }
    return files;
}

} // namespace

TEST_F(AgentTest, ASecondRunRewritesNothingAndFindsNoOldSnapshots)
{
    useMachine(MachineTree::laptop(2));
    auto store = oldStore();
    ASSERT_TRUE(store.writeSessions(0, 3, 10) && store.writeSessions(1, 2, 10) && store.writeSnapshots(0, 3));
    ASSERT_EQ(run().status, 0);
    auto before = filesUnder(home.store());
    // 5 old sessions, 10 copies and 1 new snapshots file make 16. Just battery 0 had snapshots,
    // and the first run removed their old file, which would otherwise be a seventeenth.
    ASSERT_EQ(before.size(), 3 + 2 + 2 * (3 + 2) + 1u)
        << "old sessions, two copies of each, the new snapshots";

    auto result = run();
    EXPECT_EQ(result.status, 0);
    // The old sessions are still in place, so each battery has them loaded and goes through the
    // saving stage again, although no file is written. The old snapshots are gone, so their
    // loading stage is followed by neither saving nor deleting.
    EXPECT_EQ(result.lines(),
        (Lines { loadingLog, loadingSessions, savingSessions, loadingSnapshots, loadingSessions,
            savingSessions, loadingSnapshots, done }));
    EXPECT_EQ(filesUnder(home.store()), before) << "same files, same inodes, same times";
}

// A session file that does not read is left where it is and named in the
// log; the others are still copied and the run goes on to the end.
TEST_F(AgentTest, ASessionFileThatCannotBeReadIsNamedAndLeftWhereItIs)
{
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeSessions(0, 3, 10));
    auto broken = oldSessions(0) + "/2007-01-01_000000.monitoringsession";
    // Starts like a binary property list, so it fails for its missing trailer and not for its
    // kind. The text is 25 bytes long, which is where the expected message says the list ends.
    write(broken, "bplist00 and then nothing");

    auto result = run();
    EXPECT_EQ(result.status, 0);
    ASSERT_FALSE(result.lines().empty());
    EXPECT_EQ(result.lines().back(), done);
    EXPECT_EQ(text(broken), "bplist00 and then nothing");
    EXPECT_NE(
        result.err.find(broken
            + " (not a monitoring session: byte 25: the property list ends early, without its trailer); it is"
              " left where it is"),
        std::string::npos)
        << result.err;
    // Three good sessions were written, so a fourth name in either folder would be a copy of the
    // broken one.
    EXPECT_EQ(names(folder(machineIdentifier(), 0) + "/Sessions").size(), 3u);
    EXPECT_EQ(names(folder(batteryIdentifier(0), 0) + "/Sessions").size(), 3u);
    // One line for the person, naming the file; the log's own line stays
    // in the system log.
    EXPECT_EQ(result.err.find("Got a nil session"), std::string::npos) << result.err;
    auto errors = ChildProcess::lines(result.err);
    // Counts the lines that contain the broken file's path. One is required, so a second report of
    // the same file fails as well as none.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                  [&](std::string const& line) { return line.find(broken) != std::string::npos; }),
        1)
        << result.err;
}

// Old sessions and snapshots of a battery the machine does not have (those
// of battery 1 on a machine with one) have nowhere to go: they are named in
// the log and in the window, and left as they are.
TEST_F(AgentTest, OldDataOfABatteryTheMachineLacksIsNamedAndLeft)
{
    useMachine(MachineTree::laptop(1));
    auto strangerSessions = oldSessions(1);
    auto strangerSnapshots = home.store() + "/InternalBattery-1.batterysnapshots";
    // Standard error gives the full path of what is left behind, while the status lines below name
    // it relative to the store.
    auto sessionsLine = strangerSessions
        + " holds sessions of a battery this machine does not have; they are left as they are";
    auto snapshotsLine
        = strangerSnapshots + " holds snapshots of a battery this machine does not have; it is left as it is";
    auto sessionsStatus = "Left as they are: Sessions/1, of a battery this machine does not have";
    auto snapshotsStatus
        = "Left as it is: InternalBattery-1.batterysnapshots, of a battery this machine does not have";
    auto nothing = "Nothing to convert: no sessions, snapshots or log file of an earlier release for this "
                   "machine in "
        + home.store();

    struct Case {
        char const* name;
        bool batteryZero;
        Lines statuses;
    };
    // With battery 0's sessions present, the notes about battery 1 come after battery 0's stages
    // and before the end. Alone, battery 1's data does not count as something to convert, so the
    // single status says there is nothing, but standard error must still name both items.
    Case const cases[] = {
        { "beside battery 0's", true,
            { loadingLog, loadingSessions, savingSessions, loadingSnapshots, sessionsStatus, snapshotsStatus,
                done } },
        { "alone", false, { nothing } },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both cases write battery 1's data anew. Battery 0's sessions from the first case have to
        // go, or the second would not find battery 1's data alone.
        FileManager::removeItemAtPath(home.store());
        ASSERT_TRUE(oldStore().writeSessions(1, 2, 5));
        ASSERT_TRUE(oldStore().writeSnapshots(1, 2));
        if (testCase.batteryZero) {
            ASSERT_TRUE(oldStore().writeSessions(0, 2, 5));
        }
        auto before = names(strangerSessions);
        auto result = run();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines(), testCase.statuses);
        EXPECT_NE(result.err.find(sessionsLine), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(snapshotsLine), std::string::npos) << result.err;
        EXPECT_EQ(names(strangerSessions), before);
        EXPECT_TRUE(FileManager::fileExistsAtPath(strangerSnapshots));
        // No folder for index 1 may appear under the machine's identifier either, which would mean
        // the data had been converted after all.
        EXPECT_FALSE(FileManager::fileExistsAtPath(folder(machineIdentifier(), 1)));
    }
}

TEST_F(AgentTest, SnapshotsThatCannotBeSavedStayInTheOldFile)
{
    useMachine(MachineTree::laptop(2));
    ASSERT_TRUE(oldStore().writeSnapshots(0, 6) && oldStore().writeSnapshots(1, 4));
    auto oldFile = text(BatterySnapshots::pathForIndex(0));
    // A file where the battery's folder should be.
    write(folder(machineIdentifier(), 0), "in the way");

    auto result = run();
    EXPECT_EQ(result.status, 0);
    // Battery 0 ends after the saving stage without a deleting one, as its snapshots were not
    // saved. Battery 1 then goes through both, and the exit status is still 0.
    EXPECT_EQ(result.lines(),
        (Lines { loadingLog, loadingSessions, loadingSnapshots, savingSnapshots, loadingSessions,
            loadingSnapshots, savingSnapshots, deletingSnapshots, done }));
    EXPECT_EQ(text(BatterySnapshots::pathForIndex(0)), oldFile);
    EXPECT_NE(result.err.find("the old snapshots file is kept"), std::string::npos) << result.err;
    EXPECT_FALSE(FileManager::fileExistsAtPath(BatterySnapshots::pathForIndex(1))) << "the run went on";
    ASSERT_TRUE(BatterySnapshots::snapshotsForBattery(machineIdentifier(), 1));
    EXPECT_EQ(BatterySnapshots::snapshotsForBattery(machineIdentifier(), 1)->count(), 4);
}

TEST_F(AgentTest, SnapshotsFilesThatDoNotReadWholeAreNeverRemovedNorWrittenOver)
{
    // A member of another kind, as a later release might write.
    auto withForeignMember = [](std::shared_ptr<BatterySnapshots> snapshots) {
        // Adds to the collection it was given and returns the same pointer, so a caller may use
        // the result or go on with its own pointer. The string can be archived but is no snapshot,
        // which makes the file readable in part.
        snapshots->shots()->addObject(String::create("a snapshot of a later release"));
        return snapshots;
    };
    struct Case {
        char const* name;
        bool oldPartial;
        std::optional<std::string> newFile; // bytes; "partial" for a partly readable file
        int32_t newCount; // snapshots read from the new file afterwards, -1 for unreadable
        std::string logged;
    };
    // In the first case the six readable snapshots are saved to the new place, but the old file
    // stays because it holds a seventh member that was not read. In the other two the file at the
    // new place cannot be read whole, so nothing is merged into it: the last case still counts its
    // own 2 snapshots afterwards, not the old 6.
    Case const cases[] = {
        { "old file partly readable", true, std::nullopt, 6,
            "holds snapshots that this release cannot read" },
        { "new place holds no snapshots", false, "in the way", -1, "not a collection of battery snapshots" },
        { "new place partly readable", false, "partial", 2, "holds snapshots that this release cannot read" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both the old file and the new folder of the case before, since each case depends
        // on exactly which files exist.
        FileManager::removeItemAtPath(home.store());
        useMachine(MachineTree::laptop(1));
        ASSERT_TRUE(FileManager::createDirectoryAtPath(home.store(), true));
        auto old = OldStore::snapshots(0, 6);
        if (c.oldPartial)
            withForeignMember(old);
        ASSERT_TRUE(KeyedArchiver::archiveRootObject(old.get(), BatterySnapshots::pathForIndex(0)));
        auto newPath = BatterySnapshots::pathForBattery(machineIdentifier(), 0);
        if (c.newFile) {
            ASSERT_TRUE(FileManager::createDirectoryAtPath(folder(machineIdentifier(), 0), true));
            if (*c.newFile == "partial")
                ASSERT_TRUE(KeyedArchiver::archiveRootObject(
                    withForeignMember(OldStore::snapshots(0, 2)).get(), newPath));
            else
                write(newPath, *c.newFile);
        }
        // Taken before the run, to compare bytes and not just counts: a file read and written
        // again without its foreign member could still give the same count.
        auto oldBytes = text(BatterySnapshots::pathForIndex(0));
        auto newBytes = text(newPath);

        auto result = run();
        EXPECT_EQ(result.status, 0);
        // All three cases reach the saving stage and none the deleting one, whether the trouble is
        // in the old file or in the new.
        EXPECT_EQ(
            result.lines(), (Lines { loadingLog, loadingSessions, loadingSnapshots, savingSnapshots, done }));
        EXPECT_EQ(text(BatterySnapshots::pathForIndex(0)), oldBytes) << "the old file stays";
        EXPECT_NE(result.err.find(c.logged), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("is kept"), std::string::npos) << result.err;
        auto reading = BatterySnapshots::readFile(newPath);
        // The first case had no file at the new place beforehand, so there is nothing to compare;
        // its new file is checked by the count below.
        if (c.newFile) {
            EXPECT_EQ(text(newPath), newBytes) << "the new file is left as it is";
        }
        if (c.newCount < 0) {
            EXPECT_FALSE(reading.snapshots);
        } else {
            ASSERT_TRUE(reading.snapshots);
            EXPECT_EQ(reading.snapshots->count(), c.newCount);
        }
    }
}

TEST_F(AgentTest, SnapshotsAlreadyInTheNewPlaceAreKept)
{
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeSnapshots(0, 3));
    // The second of the old snapshots, and one taken since.
    auto later = OldStore::snapshots(0, 5);
    auto present = BatterySnapshots::snapshots();
    // Positions 1 and 4 of five: the first is also among the three old snapshots, the second is
    // not. The result therefore shows both that duplicates are dropped and that newer snapshots
    // survive.
    present->setShots(Array::create({ later->shots()->objectAtIndex(1), later->shots()->objectAtIndex(4) }));
    ASSERT_TRUE(present->saveToFileForBattery(machineIdentifier(), 0));

    auto result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines(),
        (Lines { loadingLog, loadingSessions, loadingSnapshots, savingSnapshots, deletingSnapshots, done }));
    auto snapshots = BatterySnapshots::snapshotsForBattery(machineIdentifier(), 0);
    ASSERT_TRUE(snapshots);
    std::vector<int32_t> capacities;
    for (int32_t index = 0; index < snapshots->count(); ++index)
        capacities.push_back(snapshots->shotAtIndex(index)->battery()->maxCapacity());
    // Capacities identify the snapshots, falling by 15 from one to the next. 4000, 3985 and 3970
    // are the old three, with 3985 present once although both files held it. 3940 is the one at
    // position 4; position 3 was in neither file, so 3955 is missing.
    EXPECT_EQ(capacities, (std::vector<int32_t> { 4000, 3985, 3970, 3940 }))
        << "the old ones, then the new one";
}

TEST_F(AgentTest, SettingsPairsHelpAndVersionAreTakenWhatIsMalformedIsRefused)
{
    useMachine(MachineTree::laptop(1));
    // Serves as the witness for every case below: a conversion would move this log away. As none
    // may happen, it is written once and not for each case.
    ASSERT_TRUE(oldStore().writeLog(2));
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.logs(), true));
    struct Case {
        Lines arguments;
        int exitCode;
        char const* out;
        char const* err;
    };
    // Help is accepted when it stands alone; with a further argument it is refused like an unknown
    // one. In the last case the first pair is complete, but the key after it has no value, and
    // that refuses the whole command line.
    Case const cases[] = {
        { { "--help" }, 0, "Usage: MigrationAgent [--help | --version | -Key value ...]\n", "" },
        { { "--version" }, 0, "MigrationAgent 1.", "" },
        { { "--verbose" }, 1, "", "MigrationAgent: unexpected argument '--verbose'\n" },
        { { "--help", "now" }, 1, "", "MigrationAgent: unexpected argument '--help'\n" },
        { { "convert" }, 1, "", "MigrationAgent: unexpected argument 'convert'\n" },
        { { "-QVLProbeInterval", "30", "-QVLDebugMode" }, 1, "",
            "MigrationAgent: the setting '-QVLDebugMode' has no value\n" },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.arguments[0]);
        auto result = run(testCase.arguments);
        EXPECT_EQ(result.status, testCase.exitCode);
        EXPECT_TRUE(result.out.starts_with(testCase.out)) << result.out;
        // Any text starts with an empty string, so the prefix checks prove nothing where no output
        // is expected. These comparisons demand silence there, and some output where a text is
        // given.
        EXPECT_EQ(result.out.empty(), !*testCase.out);
        EXPECT_TRUE(result.err.starts_with(testCase.err)) << result.err;
        EXPECT_EQ(result.err.empty(), !*testCase.err);
        EXPECT_TRUE(FileManager::fileExistsAtPath(home.store() + "/InternalBattery-0.log"))
            << "nothing converted";
    }
}

TEST_F(AgentTest, SettingsGivenAsArgumentsStillConvert)
{
    // As a desktop or a user may start it: settings as "-Key value" pairs.
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeLog(2));
    // Two complete pairs, in contrast to the refused command line above that ends in a key without
    // a value.
    auto result = run({ "-QVLStartMonitoringAtLaunch", "NO", "-QVLProbeInterval", "30" });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.lines().back(), done);
    EXPECT_FALSE(FileManager::fileExistsAtPath(home.store() + "/InternalBattery-0.log")) << "the log moved";
}

TEST(AgentArguments, PairsGoIntoTheArgumentDomain)
{
    // The defaults are shared by the whole process, so what one parse sets is still there for the
    // next. The checks below depend on that order.
    auto& defaults = UserDefaults::standardUserDefaults();
    auto parsed = AgentArguments::parse({ "-QVLProbeInterval", "45", "-QVLDebugMode", "YES" });
    EXPECT_EQ(parsed.action, AgentArguments::Action::Convert);
    EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 45);
    EXPECT_TRUE(defaults.boolForKey("QVLDebugMode"));
    EXPECT_EQ(AgentArguments::parse({ "-QVLProbeInterval" }).action, AgentArguments::Action::Refuse);
    // Still 45 from the first call: the refusal neither cleared the earlier settings nor changed
    // them.
    EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 45) << "a refused command line sets nothing";
    // An empty command line is accepted and replaces the earlier pairs with none. The interval
    // then reads as 0, the value of an unset integer, and nothing is left over for other tests in
    // this process.
    EXPECT_EQ(AgentArguments::parse({}).action, AgentArguments::Action::Convert);
    EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 0);
}

TEST_F(AgentTest, HasJobToDoUnlessAPowerPCLacksOldSessionsOrSnapshots)
{
    struct Case {
        char const* machine;
        bool sessionsFolder;
        bool oldSnapshots;
        bool expected;
    };
    // The PowerPC needs the sessions folder and the old snapshots both; either one alone is not
    // enough. The Intel laptop has a job even with neither.
    Case const cases[] = {
        { "powerbook-g4", false, false, false },
        { "powerbook-g4", true, false, false },
        { "powerbook-g4", false, true, false },
        { "powerbook-g4", true, true, true },
        { "intel-laptop", false, false, true },
        { "intel-laptop", true, true, true },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(
            ::testing::Message() << testCase.machine << testCase.sessionsFolder << testCase.oldSnapshots);
        // A sessions folder or snapshots file from the row before would turn an expected false
        // into true.
        FileManager::removeItemAtPath(home.store());
        useMachine(MachineTree::laptop(1, testCase.machine));
        if (testCase.sessionsFolder) {
            // The folder stays empty: its presence is what counts here, not any session in it.
            ASSERT_TRUE(FileManager::createDirectoryAtPath(oldSessions(0), true));
        }
        if (testCase.oldSnapshots) {
            ASSERT_TRUE(oldStore().writeSnapshots(0, 1));
        }
        // Called directly and not through a run of the agent, so the answer is checked by itself,
        // without any conversion changing the store.
        EXPECT_EQ(MigrationAgent::hasJobToDo(), testCase.expected);
    }
}
