#pragma once

#include <cstdint>
#include <memory>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/Object.h>
#include <platform/gui/ApplicationDelegate.h>
#include <string>
#include <thread>

namespace GUI {
class ProgressIndicator;
class TextField;
} // namespace GUI
namespace Model {
class MonitoringSessionCopier;
}

class ConsoleStatus;

// Converts what earlier releases stored into the current layout of the
// store, then has the application terminate: the old log file goes to the
// log folder, the sessions of the per-index layout are copied into the
// per-machine folders (and, on machines that are not PowerPC, on into the
// folders of each battery's own identifier), and each battery's old
// snapshots file is moved into its per-machine folder. Nothing is asked of
// the user, nothing can be cancelled, and the run always ends with "Done".
//
// No snapshot is ever lost on the way: an old snapshots file goes only when
// every member of it was read and the new file reads back whole; a file at
// the new place that does not read whole is left as it is, and so is the
// old file. Each file kept is named in the log.
//
// The agent is the application's delegate, made by the program's main
// interface file, which connects its outlets to the window's spinner
// (`progress`) and status line (`statusLabel`); the window owns both.
// Without a display the same statuses go to a console status instead, and
// the window stays offscreen.
//
// Threads: the launch and the termination happen on the main thread; the
// whole conversion runs on one worker thread, which hands every status text,
// the stop of the progress animation and the termination request to the
// main thread, in order, without waiting. The controls are touched on the
// main thread only. The program joins the worker once the application has
// stopped at the worker's request, when all that is left of it is returning.
class MigrationAgent final : public Base::Object, public GUI::ApplicationDelegate {
    QUORVEL_CLASS(MigrationAgent, Base::Object)

public:
    MigrationAgent() = default;
    ~MigrationAgent() override;
    MigrationAgent(MigrationAgent const&) = delete;
    MigrationAgent& operator=(MigrationAgent const&) = delete;

    bool setOutlet(std::string_view, std::shared_ptr<Base::Object> const&) override;
    std::shared_ptr<GUI::ProgressIndicator> const& progress() const { return m_progress; }
    std::shared_ptr<GUI::TextField> const& statusLabel() const { return m_statusLabel; }
    // Where statuses are written besides the window (or instead of it).
    void setConsole(std::unique_ptr<ConsoleStatus>);

    // Brings the program to the front, starts the animation and the worker,
    // and returns at once.
    void applicationDidFinishLaunching(Base::Notification const&) override;

    // The whole conversion, on the worker thread.
    void convertSavedSessions();
    // Sets the status label's text, on the main thread.
    void showStatus(std::string text);
    // Waits for the worker to end.
    void waitForWorker();

    // Whether there is something to convert: both the per-index sessions
    // folder and the old snapshots file of battery 0 exist, or the machine
    // is not PowerPC.
    static bool hasJobToDo();

    static std::string oldLogPath();
    static std::string newLogPath();

private:
    static void logProblems(Model::MonitoringSessionStore::SaveResult const&);
    static void copySessions(Model::MonitoringSessionCopier&, std::string const& from,
        std::string const& identifier, int32_t index);
    static void copySessionsToBattery(
        Model::MonitoringSessionCopier&, std::string const& machine, int32_t index);
    void moveSnapshots(Model::BatterySnapshots::Reading const&, std::string const& machine, int32_t index);

    std::shared_ptr<GUI::ProgressIndicator> m_progress;
    std::shared_ptr<GUI::TextField> m_statusLabel;
    std::unique_ptr<ConsoleStatus> m_console;
    std::thread m_worker;
};
