#include "MigrationAgent.h"
#include "ConsoleStatus.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <model/BatterySnapshots.h>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionCopier.h>
#include <model/MonitoringSessionStore.h>
#include <model/ZRSystemInformation.h>
#include <mutex>
#include <platform/base/ClassRegistry.h>
#include <platform/base/FileManager.h>
#include <platform/base/StandardFolders.h>
#include <platform/base/SystemLog.h>
#include <platform/base/Timer.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/gui/Application.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/TextField.h>
#include <platform/gui/Window.h>
#include <set>
#include <string>
#include <unistd.h>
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
    if (name == "countBar") {
        m_countBar = objectCast<ProgressIndicator>(value);
        return m_countBar || !value;
    }
    if (name == "window") {
        m_window = objectCast<Window>(value);
        return m_window || !value;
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
    if (m_worker.joinable() || m_windowTimer)
        return;
    m_survey = survey();
    if (!m_survey.hasWork) {
        finishWithoutWork(m_survey);
        return;
    }
    if (m_progress)
        m_progress->startAnimation();
    if (m_console)
        m_console->startAnimation();
    // A conversion over before a person could read the window shows none.
    m_windowTimer = Timer::scheduledTimer(windowDelay, Repeats::No, [this](Timer&) { showWindow(); });
    m_worker = std::thread([this] { convertSavedSessions(); });
}

void MigrationAgent::showWindow()
{
    if (!m_window)
        return;
    m_window->makeKeyAndOrderFront();
    Application::shared().activateIgnoringOtherApps(true);
}

void MigrationAgent::say(std::string const& line)
{
    if (m_console) {
        m_console->setText(line);
        return;
    }
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void MigrationAgent::finishWithoutWork(Survey const& survey)
{
    for (auto const& stranger : survey.strangers)
        SystemLog::write(stranger.logLine);
    say("Nothing to convert: no sessions, snapshots or log file of an earlier release for this machine in "
        + MonitoringSessionStore::folderPath());
    Application::shared().terminate(nullptr);
}

void MigrationAgent::showStatus(std::string text)
{
    std::lock_guard lock(m_statusMutex);
    if (m_withoutDisplay) {
        // The main thread is gone for good; the console is this thread's.
        m_console->setText(text);
        return;
    }
    // Each status is shown by the work queued with it, in the order of
    // everything else queued for the main thread (the counts).
    m_pendingStatuses.push_back(std::move(text));
    Application::performOnMainThread([this] {
        std::string status;
        {
            std::lock_guard lock(m_statusMutex);
            if (m_pendingStatuses.empty())
                return;
            status = std::move(m_pendingStatuses.front());
            m_pendingStatuses.pop_front();
        }
        if (m_statusLabel)
            m_statusLabel->setStringValue(status);
        if (m_countBar)
            m_countBar->setHidden(true);
        if (m_console)
            m_console->setText(status);
    });
}

int MigrationAgent::continueWithoutDisplay()
{
    if (!m_worker.joinable()) {
        std::fputs("MigrationAgent: the display went away before the conversion started; nothing was "
                   "changed, and running MigrationAgent again converts the store\n",
            stderr);
        return 1;
    }
    {
        std::lock_guard lock(m_statusMutex);
        if (m_console)
            m_console->stopAnimation();
        std::fputs("MigrationAgent: the display went away; the conversion goes on here\n", stderr);
        std::fflush(stderr);
        if (!m_console)
            m_console = ConsoleStatus::create(STDOUT_FILENO);
        // What the window had not shown yet, in order; the rest comes
        // straight from the worker.
        for (auto const& status : m_pendingStatuses)
            m_console->setText(status);
        m_pendingStatuses.clear();
        m_withoutDisplay = true;
    }
    m_worker.join();
    return 0;
}

std::string MigrationAgent::countText(size_t count)
{
    auto digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

void MigrationAgent::showProgress(size_t done, size_t total)
{
    std::lock_guard lock(m_statusMutex);
    if (m_withoutDisplay)
        return;
    Application::performOnMainThread([this, done, total] {
        if (m_statusLabel)
            m_statusLabel->setStringValue("Saving sessions: " + countText(done) + " of " + countText(total));
        if (m_countBar) {
            m_countBar->setIndeterminate(false);
            m_countBar->setMinValue(0);
            m_countBar->setMaxValue(double(std::max<size_t>(total, 1)));
            m_countBar->setDoubleValue(double(total == 0 ? 1 : done));
            m_countBar->setHidden(false);
        }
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
                // About a hundred steps of the bar, however many files.
                size_t shown = SIZE_MAX;
                copySessions(copier, oldSessions, machine, index, [&](size_t done, size_t total) {
                    size_t step = std::max<size_t>(1, total / 100);
                    if (done == total || shown == SIZE_MAX || done >= shown + step) {
                        shown = done;
                        showProgress(done, total);
                    }
                });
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

    // What the conversion cannot place stays where it is, said once.
    for (auto const& stranger : m_survey.strangers) {
        SystemLog::write(stranger.logLine);
        showStatus(stranger.status);
    }

    {
        std::lock_guard lock(m_statusMutex);
        if (!m_withoutDisplay) {
            Application::performOnMainThread([this] {
                if (m_progress)
                    m_progress->stopAnimation();
                if (m_console)
                    m_console->stopAnimation();
            });
        }
    }
    showStatus("Done");
    std::lock_guard lock(m_statusMutex);
    if (m_withoutDisplay)
        return;
    Application::performOnMainThread([this] {
        if (m_windowTimer)
            m_windowTimer->invalidate();
        Application::shared().terminate(nullptr);
    });
}

// The conversion shows no failure: it goes on and says what it could not
// save in the system log, where the old copies are still found.
void MigrationAgent::logProblems(MonitoringSessionStore::SaveResult const& result)
{
    for (auto const& problem : result.problems)
        SystemLog::write("Could not save sessions: " + problem + "; the old copies are kept");
}

void MigrationAgent::copySessions(MonitoringSessionCopier& copier, std::string const& from,
    std::string const& identifier, int32_t index, MonitoringSessionCopier::Progress const& progress)
{
    MonitoringSessionStore::UnreadableFiles unreadable;
    if (auto result = copier.copyFolder(from, identifier, index, unreadable, progress))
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

MigrationAgent::Survey MigrationAgent::survey()
{
    Survey found;
    int32_t batteries = std::max(LocalBatteryManager::installedBatteries(), 0);
    found.hasWork = FileManager::fileExistsAtPath(oldLogPath());
    auto machine = ZRSystemInformation::systemUniqueID();
    bool copiesToBatteries
        = !ZRSystemInformation::isPowerPC() && MonitoringSessionStore::isSafeIdentifier(machine);
    for (int32_t index = 0; index < batteries && !found.hasWork; ++index) {
        found.hasWork
            = FileManager::contentsOfDirectoryAtPath(MonitoringSessionStore::sessionsPathForIndex(index))
            || FileManager::fileExistsAtPath(BatterySnapshots::pathForIndex(index))
            || (copiesToBatteries
                && FileManager::contentsOfDirectoryAtPath(
                    MonitoringSessionStore::sessionsPathForBattery(machine, index)));
    }

    // The old layouts number batteries from 0; those at or past this
    // machine's count have no battery to be converted for.
    auto beyond = [&](std::string_view number) {
        if (number.empty() || number.size() > 9
            || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        return std::stol(std::string(number)) >= batteries;
    };
    auto sessionsFolder = FileManager::joinPath(MonitoringSessionStore::folderPath(), "Sessions");
    for (auto const& name :
        FileManager::contentsOfDirectoryAtPath(sessionsFolder).value_or(std::vector<std::string> {})) {
        auto path = FileManager::joinPath(sessionsFolder, name);
        if (beyond(name) && FileManager::isDirectoryAtPath(path))
            found.strangers.push_back(
                { path + " holds sessions of a battery this machine does not have; they are left as they are",
                    "Left as they are: Sessions/" + name + ", of a battery this machine does not have" });
    }
    constexpr std::string_view prefix = "InternalBattery-";
    constexpr std::string_view suffix = ".batterysnapshots";
    for (auto const& name : FileManager::contentsOfDirectoryAtPath(MonitoringSessionStore::folderPath())
                                .value_or(std::vector<std::string> {})) {
        std::string_view view = name;
        if (!view.starts_with(prefix) || !view.ends_with(suffix))
            continue;
        view = view.substr(prefix.size(), view.size() - prefix.size() - suffix.size());
        if (beyond(view))
            found.strangers.push_back({ FileManager::joinPath(MonitoringSessionStore::folderPath(), name)
                    + " holds snapshots of a battery this machine does not have; it is left as it is",
                "Left as it is: " + name + ", of a battery this machine does not have" });
    }
    return found;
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
