#include "../support/ScopedVariable.h"
#include "../support/XServer.h"
#include "AgentProcess.h"
#include "MachineTree.h"
#include "tests/support/TemporaryFolder.h"
#include <OldStore.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <model/BatterySnapshots.h>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/FileManager.h>
#include <platform/base/StandardFolders.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <random>
#include <thread>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

constexpr int killCount = 20;
constexpr int sessionCounts[] = { 1500, 150 };
constexpr int eventsPerSession = 2;
constexpr int snapshotCounts[] = { 1000, 100 };

Names names(std::string const& folder)
{
    return FileManager::contentsOfDirectoryAtPath(folder).value_or(Names {});
}

int32_t snapshotCount(std::shared_ptr<BatterySnapshots> const& snapshots)
{
    return snapshots ? snapshots->count() : -1;
}

std::string text(std::string const& path)
{
    auto bytes = FileManager::contentsAtPath(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

size_t occurrences(std::string const& output, std::string_view line)
{
    size_t count = 0;
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        count += std::string_view(output).substr(start, end - start) == line;
    return count;
}

// Polls until the child ends or the condition holds; answers whether it ended.
bool waitUntil(AgentProcess& agent, std::function<bool()> const& condition)
{
    while (!agent.hasEnded()) {
        if (condition())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Polls until the child ends or the time is up; answers whether it ended.
bool waitFor(AgentProcess& agent, std::chrono::microseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!agent.hasEnded()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

// Stops the agent with SIGKILL at random moments of a large conversion,
// running it again after each stop, and checks after every stop that
// nothing is lost: the old sessions are all still there, each battery's
// snapshots are whole in the old file or in the new one, and the log file
// is at its old or its new path. After a last, complete run, every old
// session is in the new layout and reads back.
//
// Kills come at random moments of the work still to do, which each run
// resumes: while a battery's sessions are being copied, once the copies
// have grown by a random number of files; then soon after its snapshots
// are reached, within a time that triples with each kill there; once all is
// converted, anywhere within twice the time this process took to write the
// old store. Which moments are hit depends on the
// machine's speed; what is checked does not.
//
// The store lives in memory (/dev/shm) where there is one: flushing to disk
// is then free, and what is tested is a process killed, not a power cut.
// Set QUORVEL_CRASH_SEED to repeat a run's choices, QUORVEL_CRASH_VERBOSE to
// see them.
//
// The agent runs as it does without a desktop (its stages on standard
// output), and again with its window up on an X server of the test's.
void killAtRandomMoments(std::string const& display)
{
    SystemLog::setSink([](std::string_view) {});
    TemporaryFolder base(
        FileManager::isDirectoryAtPath("/dev/shm") ? "/dev/shm" : TemporaryFolder::defaultBase());
    auto home = base.path() + "/home";
    ScopedVariable homeVariable("HOME", home);
    // The standard folders are the defaults below that home.
    ScopedVariable dataVariable("XDG_DATA_HOME", std::nullopt);
    ScopedVariable stateVariable("XDG_STATE_HOME", std::nullopt);
    auto machine = MachineTree::laptop(2);
    ScopedVariable rootVariable("QUORVEL_ROOT", machine->path());
    ScopedVariable busVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/no-system-bus");

    auto started = Clock::now();
    OldStore store(MonitoringSessionStore::folderPath());
    for (int32_t index : { 0, 1 }) {
        ASSERT_TRUE(store.writeSessions(index, sessionCounts[index], eventsPerSession));
        ASSERT_TRUE(store.writeSnapshots(index, snapshotCounts[index]));
    }
    ASSERT_TRUE(store.writeLog(200));
    auto logFolder = StandardFolders::logs() + "/Quorvel";
    ASSERT_TRUE(FileManager::createDirectoryAtPath(logFolder, true));
    auto window = std::max<int64_t>(
        1000, 2 * std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());

    auto oldLog = MonitoringSessionStore::folderPath() + "/InternalBattery-0.log";
    auto newLog = logFolder + "/Quorvel.log";
    auto logText = text(oldLog);
    auto machineID = ZRSystemInformation::systemUniqueID();
    Names oldNames[] = { names(MonitoringSessionStore::sessionsPathForIndex(0)),
        names(MonitoringSessionStore::sessionsPathForIndex(1)) };
    ASSERT_EQ(oldNames[0].size(), size_t(sessionCounts[0]));
    Names copyFolders;
    for (int32_t index : { 0, 1 }) {
        for (auto const& identifier :
            { machineID, std::make_shared<LocalBatteryManager>(index)->serviceUID() })
            copyFolders.push_back(MonitoringSessionStore::folderPath() + "/" + identifier + "-"
                + std::to_string(index) + "/Sessions");
    }
    auto copiedSessions = [&](int32_t index) {
        size_t count = 0;
        for (auto const& folder : { copyFolders[2 * size_t(index)], copyFolders[2 * size_t(index) + 1] }) {
            for (auto const& name : names(folder))
                count += name.ends_with(".monitoringsession");
        }
        return count;
    };

    auto seed = std::random_device {}();
    if (char const* given = std::getenv("QUORVEL_CRASH_SEED"))
        seed = unsigned(std::stoul(given));
    SCOPED_TRACE(::testing::Message() << "QUORVEL_CRASH_SEED=" << seed);
    std::mt19937 random(seed);
    auto upTo = [&](int64_t limit) { return std::uniform_int_distribution<int64_t>(0, limit)(random); };

    int killedWhileCopying = 0;
    int killedWithBothSnapshotFiles = 0;
    // Tripled after each kill there, so that a run soon gets through.
    int64_t snapshotWindows[] = { 8000, 8000 };
    for (int kill = 0; kill < killCount; ++kill) {
        SCOPED_TRACE(kill);
        // The first battery still to convert, and how far its copies are.
        int32_t index = 0;
        while (index < 2 && copiedSessions(index) == 2 * oldNames[index].size()
            && !FileManager::fileExistsAtPath(BatterySnapshots::pathForIndex(index)))
            ++index;
        size_t before = index < 2 ? copiedSessions(index) : 0;
        size_t target = before + 1 + size_t(upTo(index < 2 ? int64_t(oldNames[index].size()) : 0));

        AgentProcess agent(home, machine->path(), {}, display);
        ASSERT_TRUE(agent.started());
        std::string how;
        bool ended = false;
        if (index < 2 && target < 2 * oldNames[index].size()) {
            how = "at " + std::to_string(target) + " copies of battery " + std::to_string(index);
            ended = waitUntil(agent, [&] { return copiedSessions(index) >= target; });
        } else if (index < 2) {
            auto delay = upTo(snapshotWindows[index]);
            snapshotWindows[index] *= 3;
            how = std::to_string(delay) + " µs after battery " + std::to_string(index) + "'s snapshots";
            ended = waitUntil(agent, [&] {
                return occurrences(agent.output(), "Loading old snapshots...") > size_t(index);
            }) || waitFor(agent, std::chrono::microseconds(delay));
        } else {
            auto delay = upTo(window);
            how = std::to_string(delay / 1000) + " ms after the start";
            ended = waitFor(agent, std::chrono::microseconds(delay));
        }
        if (ended) {
            EXPECT_EQ(agent.wait(), 0);
        } else {
            agent.signal(SIGKILL);
            agent.wait();
        }

        auto copied = index < 2 ? copiedSessions(index) : 0;
        killedWhileCopying += !ended && index < 2 && copied > before && copied < 2 * oldNames[index].size();
        for (int32_t battery : { 0, 1 }) {
            EXPECT_EQ(names(MonitoringSessionStore::sessionsPathForIndex(battery)), oldNames[battery])
                << "old sessions stay";
            auto oldCount = snapshotCount(BatterySnapshots::snapshotsForIndex(battery));
            auto newCount = snapshotCount(BatterySnapshots::snapshotsForBattery(machineID, battery));
            EXPECT_TRUE(oldCount == snapshotCounts[battery] || newCount == snapshotCounts[battery])
                << "battery " << battery << ": old file " << oldCount << ", new file " << newCount;
            if (FileManager::fileExistsAtPath(BatterySnapshots::pathForBattery(machineID, battery))) {
                EXPECT_EQ(newCount, snapshotCounts[battery]) << "a new snapshots file is whole";
            }
            killedWithBothSnapshotFiles += oldCount >= 0 && newCount >= 0;
        }
        EXPECT_TRUE(text(oldLog) == logText || text(newLog) == logText) << "the log file is somewhere, whole";
        if (std::getenv("QUORVEL_CRASH_VERBOSE"))
            std::cout << "run " << kill << (ended ? " ended" : " killed") << " (" << how << "): " << copied
                      << " copies of battery " << index << "\n";
    }

    AgentProcess last(home, machine->path(), {}, display);
    auto result = last.result();
    ASSERT_EQ(result.status, 0);
    ASSERT_FALSE(result.lines().empty());
    EXPECT_EQ(result.lines().back(), "Done");

    size_t leftovers = 0;
    for (size_t folder = 0; folder < copyFolders.size(); ++folder) {
        auto const& expected = oldNames[folder / 2];
        leftovers += names(copyFolders[folder]).size() - expected.size();
        for (auto const& name : expected) {
            auto path = copyFolders[folder] + "/" + name;
            auto session = KeyedUnarchiver::unarchiveObjectOfClassWithFile<MonitoringSession>(path);
            ASSERT_TRUE(session) << path;
            EXPECT_EQ(session->events().size(), size_t(eventsPerSession));
        }
    }
    for (int32_t index : { 0, 1 }) {
        EXPECT_EQ(
            snapshotCount(BatterySnapshots::snapshotsForBattery(machineID, index)), snapshotCounts[index]);
        EXPECT_FALSE(FileManager::fileExistsAtPath(BatterySnapshots::pathForIndex(index)));
    }
    EXPECT_EQ(text(newLog), logText);
    std::cout << "kills while copying sessions: " << killedWhileCopying
              << ", with both snapshots files present: " << killedWithBothSnapshotFiles
              << ", files left beside the copied sessions: " << leftovers << "\n";
    SystemLog::setSink(nullptr);
}

TEST(AgentCrashSafety, KilledAtRandomMomentsLosesNothing)
{
    killAtRandomMoments({});
}

TEST(AgentCrashSafety, KilledAtRandomMomentsWithItsWindowUpLosesNothing)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    killAtRandomMoments(x.display());
}
