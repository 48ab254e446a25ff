/*
 * Prints a battery's events and saves its session, all from callbacks of one run loop. run() sets
 * up the signals, header, observers, manager, sleep lock and save timer, then blocks; once
 * stopped, it ends monitoring, saves a last time and gives up the lock. Event notifications go to
 * print(), while sleep, wake and power off go to handleWorkspace(). Two flags keep write and save
 * failures from being reported again and decide the exit status.
 */
#include "SessionRecorder.h"
#include <model/Constants.h>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <model/QVLEvent.h>
#include <platform/base/FileManager.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/RunLoop.h>
#include <platform/hw/SleepWakeMonitor.h>
#include <signal.h>
#include <unistd.h>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

void stopRunLoop()
{
    RunLoop::main().stop();
}

} // namespace

SessionRecorder::~SessionRecorder()
{
    // The observers, like the save timer, capture `this`, so they are removed before the manager
    // they use is destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    NotificationCenter::workspaceCenter().removeObserver(this);
    if (m_saveTimer)
        m_saveTimer->invalidate();
    for (auto& watch : m_signalWatches)
        watch.reset();
    m_manager.reset();
    releaseInhibitor();
}

int SessionRecorder::run()
{
    // Before anything is printed: whoever waits for the header may signal.
    m_signalWatches[0] = RunLoop::watchSignal(SIGINT, stopRunLoop);
    m_signalWatches[1] = RunLoop::watchSignal(SIGTERM, stopRunLoop);

    m_output << QVLEvent::CSVHeader();
    // Flushed at once so that a reader at the other end of a pipe sees the header before the first
    // event.
    if (!m_output.flush()) {
        printError("monitor", writeErrorMessage(m_output) + "; the session is still recorded");
        m_reportedWriteError = true;
    }
    // Observed before the manager exists, so that its first reading shows.
    NotificationCenter::defaultCenter().addObserver(this,
        std::string(QVLBatteryPropertiesChangedNotification), nullptr,
        [this](Notification const& notification) { print(notification); });
    m_manager = std::make_unique<LocalBatteryManager>(m_index);
    m_manager->startMonitoring();
    takeInhibitor();
    // After the manager's own observers: it records the sleep, then we save it.
    auto& workspace = NotificationCenter::workspaceCenter();
    for (auto name : { SleepWakeMonitor::willSleepNotification, SleepWakeMonitor::didWakeNotification,
             SleepWakeMonitor::willPowerOffNotification })
        workspace.addObserver(this, std::string(name), nullptr,
            [this](Notification const& notification) { handleWorkspace(notification); });
    m_saveTimer = Timer::scheduledTimer(saveInterval, Repeats::Yes, [this](Timer&) { save(); });

    RunLoop::main().run();

    m_manager->stopMonitoring();
    // Saved after monitoring has stopped, so that the session is complete up to that point, and
    // before the lock is released, so that a power off waits for it.
    save();
    releaseInhibitor();
    // Skipped once a write error was told, as the buffer stays failed and would only repeat it.
    if (!m_reportedWriteError && !m_output.flush()) {
        printError("monitor", writeErrorMessage(m_output));
        m_reportedWriteError = true;
    }
    // Neither flag is ever cleared: a save that failed once gives status 1 even when a later one
    // succeeded.
    return m_saveFailed || m_reportedWriteError ? 1 : 0;
}

void SessionRecorder::print(Notification const& notification)
{
    // A notification without user info, or with some other kind, gives null here and prints
    // nothing.
    auto const* event = dynamic_cast<QVLEvent const*>(notification.userInfo.get());
    if (!event)
        return;
    m_output << event->CSVLine();
    // Recording goes on without the output; the failure is told once.
    if (!m_output.flush() && !m_reportedWriteError) {
        printError("monitor", writeErrorMessage(m_output) + "; the session is still recorded");
        m_reportedWriteError = true;
    }
}

bool SessionRecorder::save()
{
    auto const& sessions = m_manager->sessions();
    // Having nothing to save counts as success, as when the program is stopped before a session
    // has begun.
    if (sessions.empty())
        return true;
    auto result = MonitoringSessionStore::saveToFileSessions(sessions, m_manager->serviceUID(), m_index);
    if (result.succeeded())
        return true;
    // Told once; the later saves try again.
    if (!m_saveFailed) {
        std::string message = "could not save the session into " + MonitoringSessionStore::folderPath();
        for (auto const& problem : result.problems)
            message += "\n  " + problem;
        printError("monitor", message);
    }
    m_saveFailed = true;
    return false;
}

void SessionRecorder::takeInhibitor()
{
    // Keeps at most one lock: a second wake without a sleep between would otherwise overwrite the
    // descriptor and leave the first one open. If none was obtained, the next wake tries again.
    if (!m_inhibitor)
        m_inhibitor = SleepWakeMonitor::takeDelayInhibitor("quorvel", "Saving the battery log");
}

void SessionRecorder::releaseInhibitor()
{
    if (!m_inhibitor)
        return;
    ::close(*m_inhibitor);
    // Forgetting the number makes a second call harmless; closing it again could hit another file
    // that has since been given the same number.
    m_inhibitor.reset();
}

void SessionRecorder::handleWorkspace(Notification const& notification)
{
    if (notification.name == SleepWakeMonitor::willSleepNotification) {
        // The order matters: closing the lock lets the machine sleep, so the save has to be
        // finished by then.
        save();
        releaseInhibitor();
    } else if (notification.name == SleepWakeMonitor::didWakeNotification) {
        takeInhibitor();
    } else if (notification.name == SleepWakeMonitor::willPowerOffNotification) {
        // The save follows when the run loop has stopped; the lock holds until then.
        RunLoop::main().stop();
    }
}
