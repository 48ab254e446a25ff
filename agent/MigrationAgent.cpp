#include "MigrationAgent.h"
#include "ConsoleStatus.h"
#include <model/BatterySnapshots.h>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionCopier.h>
#include <model/MonitoringSessionStore.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/FileManager.h>
#include <platform/base/StandardFolders.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/gui/Application.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/TextField.h>
#include <set>
#include <string>
#include <vector>

using namespace Base;
using namespace HW;
using namespace Gfx;
using namespace GUI;
using namespace Model;

// Every file the conversion writes is written whole under a temporary name
// and only then renamed over its final name (the store's MonitoringSessionFolder
// and FileBatch, which flush and rename session files in batches): a
// conversion stopped at any moment leaves each file whole, old or new, and
// the next run picks up where this one stopped.

QUORVEL_DEFINE_CLASS(MigrationAgent, "MigrationAgent", Allocated)

MigrationAgent::~MigrationAgent()
{
    waitForWorker();
}

void MigrationAgent::waitForWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool MigrationAgent::setOutlet(std::string_view name, std::shared_ptr<Object> const& value)
{
    if (name == "progress") {
        m_progress = objectCast<ProgressIndicator>(value);
        return m_progress || !value;
    }
    if (name == "statusLabel") {
        m_statusLabel = objectCast<TextField>(value);
        return m_statusLabel || !value;
    }
    return false;
}

void MigrationAgent::setConsole(std::unique_ptr<ConsoleStatus> console)
{
    m_console = std::move(console);
}

std::string MigrationAgent::oldLogPath()
{
    return FileManager::joinPath(MonitoringSessionStore::folderPath(), "InternalBattery-0.log");
}

std::string MigrationAgent::newLogPath()
{
    return FileManager::joinPath(FileManager::joinPath(StandardFolders::logs(), "Quorvel"), "Quorvel.log");
}

void MigrationAgent::applicationDidFinishLaunching(Notification const&)
{
    if (m_worker.joinable())
        return;
    Application::shared().activateIgnoringOtherApps(true);
    if (m_progress)
        m_progress->startAnimation();
    if (m_console)
        m_console->startAnimation();
    m_worker = std::thread([this] { convertSavedSessions(); });
}

void MigrationAgent::showStatus(std::string text)
{
    Application::performOnMainThread([this, text = std::move(text)] {
        if (m_statusLabel)
            m_statusLabel->setStringValue(text);
        if (m_console)
            m_console->setText(text);
    });
}

void MigrationAgent::convertSavedSessions()
{
    auto machine = ZRSystemInformation::systemUniqueID();

    showStatus("Loading old log file...");
    if (FileManager::fileExistsAtPath(oldLogPath())) {
        showStatus("Saving new log file...");
        // The log folder does not exist on a fresh Linux home, so it is made
        // first; the move never replaces a file already at the new path.
        auto folder = newLogPath().substr(0, newLogPath().rfind('/'));
        if (!FileManager::isDirectoryAtPath(folder) && !FileManager::createDirectoryAtPath(folder, true))
            SystemLog::write("Could not make the log folder " + folder + "; the old log file is kept");
        else if (!FileManager::moveItemAtPath(oldLogPath(), newLogPath()))
            SystemLog::write("Could not move the old log file to " + newLogPath() + "; it is kept");
    }

    for (int32_t index = 0; index < LocalBatteryManager::installedBatteries(); ++index) {
        showStatus("Loading old sessions...");
        {
            // One session at a time: what a release before stored in the
            // per-index folder, copied (the folder keeps its files) into the
            // machine's folder, and from there on into the battery's own.
            MonitoringSessionCopier copier;
            auto oldSessions = MonitoringSessionStore::sessionsPathForIndex(index);
            if (FileManager::contentsOfDirectoryAtPath(oldSessions)) {
                showStatus("Saving new sessions...");
                copySessions(copier, oldSessions, machine, index);
            }
            if (!ZRSystemInformation::isPowerPC())
                copySessionsToBattery(copier, machine, index);
        }

        showStatus("Loading old snapshots...");
        auto old = BatterySnapshots::readFile(BatterySnapshots::pathForIndex(index));
        if (old.snapshots)
            moveSnapshots(old, machine, index);
        else if (old.outcome == BatterySnapshots::Reading::Outcome::Unreadable)
            SystemLog::write(BatterySnapshots::pathForIndex(index) + ": " + old.problem + "; it is kept");
    }

    Application::performOnMainThread([this] {
        if (m_progress)
            m_progress->stopAnimation();
        if (m_console)
            m_console->stopAnimation();
    });
    showStatus("Done");
    Application::performOnMainThread([] { Application::shared().terminate(nullptr); });
}

// The conversion shows no failure: it goes on and says what it could not
// save in the system log, where the old copies are still found.
void MigrationAgent::logProblems(MonitoringSessionStore::SaveResult const& result)
{
    for (auto const& problem : result.problems)
        SystemLog::write("Could not save sessions: " + problem + "; the old copies are kept");
}

void MigrationAgent::copySessions(
    MonitoringSessionCopier& copier, std::string const& from, std::string const& identifier, int32_t index)
{
    MonitoringSessionStore::UnreadableFiles unreadable;
    if (auto result = copier.copyFolder(from, identifier, index, unreadable))
        logProblems(*result);
    // A file that cannot be read stays where it is, for the user to see.
    for (auto const& file : unreadable)
        SystemLog::write("Could not read the session file " + file.path + " (" + file.problem
            + "); it is left where it is");
}

void MigrationAgent::copySessionsToBattery(
    MonitoringSessionCopier& copier, std::string const& machine, int32_t index)
{
    // What was just copied, and whatever an earlier release kept there.
    auto from = MonitoringSessionStore::sessionsPathForBattery(machine, index);
    if (!MonitoringSessionStore::isSafeIdentifier(machine) || !FileManager::contentsOfDirectoryAtPath(from))
        return;
    std::string identifier;
    {
        auto manager = std::make_shared<LocalBatteryManager>(index);
        identifier = manager->serviceUID();
    }
    copySessions(copier, from, identifier, index);
}

void MigrationAgent::moveSnapshots(
    BatterySnapshots::Reading const& old, std::string const& machine, int32_t index)
{
    using Outcome = BatterySnapshots::Reading::Outcome;
    showStatus("Saving new snapshots...");
    auto oldPath = BatterySnapshots::pathForIndex(index);
    auto newPath = BatterySnapshots::pathForBattery(machine, index);

    // The new file is read, merged and written under the battery folder's
    // lock, so that a snapshot taken meanwhile is not written over.
    auto lock = BatterySnapshots::lockBattery(machine, index);
    if (!lock) {
        SystemLog::write("Could not lock the folder of " + newPath + "; the old snapshots file is kept");
        return;
    }

    // A snapshots file may already be at the new place: written by the
    // current release, or by a run stopped before it removed the old file.
    // Its snapshots that are not among the old ones are kept after them
    // rather than written over. A file there that does not read whole is
    // not absent: it is left as it is, and so is the old file.
    auto present = BatterySnapshots::readFile(newPath);
    if (present.outcome == Outcome::Unreadable || present.outcome == Outcome::Partial) {
        SystemLog::write(newPath + ": " + present.problem
            + "; it is left as it is and the old snapshots file " + oldPath + " is kept");
        return;
    }
    auto snapshots = BatterySnapshots::snapshots();
    snapshots->setShots(Array::create(old.snapshots->shots()->objects()));
    if (present.snapshots) {
        // Snapshots are compared by their archived bytes, held as strings.
        auto bytesOf = [](Object const* shot) {
            auto bytes = KeyedArchiver::archivedDataWithRootObject(shot);
            return std::string(bytes.begin(), bytes.end());
        };
        std::set<std::string> known;
        for (auto const& shot : *old.snapshots->shots())
            known.insert(bytesOf(shot.get()));
        for (auto const& shot : *present.snapshots->shots()) {
            if (known.insert(bytesOf(shot.get())).second)
                snapshots->shots()->addObject(shot);
        }
    }

    // The old file may hold the only copy of these snapshots: it goes only
    // once the new file is written and reads back whole, and only when the
    // old file itself was read whole. Otherwise it stays, and this run goes on.
    bool saved = snapshots->saveToFileForBattery(machine, index);
    auto written = saved ? BatterySnapshots::readFile(newPath) : BatterySnapshots::Reading {};
    if (written.outcome != Outcome::Whole || written.snapshots->count() != snapshots->count()) {
        SystemLog::write("Could not save the snapshots of battery " + std::to_string(index)
            + " in their new place; the old snapshots file is kept");
        return;
    }
    if (old.outcome != Outcome::Whole) {
        SystemLog::write(oldPath + ": " + old.problem + "; the snapshots read from it were saved in "
            + newPath + ", and it is kept");
        return;
    }

    showStatus("Deleting old snapshots...");
    BatterySnapshots::removeSnapshotsForIndex(index);
}

bool MigrationAgent::hasJobToDo()
{
    // A per-index folder that can be listed loads as a list, even an empty one.
    bool oldSessions
        = FileManager::contentsOfDirectoryAtPath(MonitoringSessionStore::sessionsPathForIndex(0)).has_value();
    if (oldSessions && BatterySnapshots::snapshotsForIndex(0))
        return true;
    return !ZRSystemInformation::isPowerPC();
}
