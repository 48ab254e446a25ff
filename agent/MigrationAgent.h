#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSessionStore.h>
#include <mutex>
#include <platform/base/Object.h>
#include <platform/gui/ApplicationDelegate.h>
#include <string>
#include <thread>
#include <vector>

namespace Base {
class Timer;
}
namespace GUI {
class ProgressIndicator;
class TextField;
class Window;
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
// the user, nothing can be cancelled, and a conversion always ends with
// "Done". A store that holds nothing to convert is said to, with the folder
// looked in, and nothing is shown or made. Old sessions and snapshots of a
// battery the machine does not have are named and left as they are.
//
// The window comes up only once the conversion has lasted half a second,
// so that a short one does not flash it; it offers no close action. While
// sessions are copied it shows how many of how many, beside a bar.
//
// No snapshot is ever lost on the way: an old snapshots file goes only when
// every member of it was read and the new file reads back whole; a file at
// the new place that does not read whole is left as it is, and so is the
// old file. Each file kept is named in the log.
//
// The agent is the application's delegate, made by the program's main
// interface file, which connects its outlets to the window (`window`), its
// spinner (`progress`), status line (`statusLabel`) and count bar
// (`countBar`); the window owns the controls.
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
    std::shared_ptr<GUI::ProgressIndicator> const& countBar() const { return m_countBar; }
    std::shared_ptr<GUI::Window> const& window() const { return m_window; }
    // Where statuses are written besides the window (or instead of it).
    void setConsole(std::unique_ptr<ConsoleStatus>);

    // Brings the program to the front, starts the animation and the worker,
    // and returns at once.
    void applicationDidFinishLaunching(Base::Notification const&) override;

    // The whole conversion, on the worker thread.
    void convertSavedSessions();
    // Sets the status label's text, on the main thread.
    void showStatus(std::string text);
    // Shows "Saving sessions: <done> of <total>" and fills the count bar, on
    // the main thread, in the window only (the console keeps one line per
    // stage).
    void showProgress(size_t done, size_t total);
    // "1,234".
    static std::string countText(size_t);

    static constexpr double windowDelay = 0.5;
    // Waits for the worker to end.
    void waitForWorker();
    // For when the display has gone while the main thread cannot go on (the
    // window system's connection is lost): the statuses the window had not
    // shown yet, and all that come after, go to a console on standard output
    // from the worker itself; waits for the worker to finish and answers the
    // program's exit status. Called on the main thread, which runs nothing
    // else afterwards.
    int continueWithoutDisplay();

    // Whether there is something to convert: both the per-index sessions
    // folder and the old snapshots file of battery 0 exist, or the machine
    // is not PowerPC.
    static bool hasJobToDo();

    static std::string oldLogPath();
    static std::string newLogPath();

    // What the store holds of earlier releases, looked at before anything
    // is done: whether there is anything this machine's conversion reads,
    // and the old files of batteries this machine does not have (each a
    // line for the log naming it, and a short one for the window).
    struct Survey {
        struct Stranger {
            std::string logLine;
            std::string status;
        };
        bool hasWork { false };
        std::vector<Stranger> strangers;
    };
    static Survey survey();

private:
    void finishWithoutWork(Survey const&);
    void say(std::string const&);
    void showWindow();
    static void logProblems(Model::MonitoringSessionStore::SaveResult const&);
    static void copySessions(Model::MonitoringSessionCopier&, std::string const& from,
        std::string const& identifier, int32_t index,
        std::function<void(size_t, size_t)> const& progress = {});
    static void copySessionsToBattery(
        Model::MonitoringSessionCopier&, std::string const& machine, int32_t index);
    void moveSnapshots(Model::BatterySnapshots::Reading const&, std::string const& machine, int32_t index);

    std::shared_ptr<GUI::ProgressIndicator> m_progress;
    std::shared_ptr<GUI::TextField> m_statusLabel;
    std::shared_ptr<GUI::ProgressIndicator> m_countBar;
    std::shared_ptr<GUI::Window> m_window;
    std::shared_ptr<Base::Timer> m_windowTimer;
    Survey m_survey;
    // Statuses the worker has asked for that the main thread has not shown.
    std::mutex m_statusMutex;
    std::deque<std::string> m_pendingStatuses;
    bool m_withoutDisplay { false };
    std::unique_ptr<ConsoleStatus> m_console;
    std::thread m_worker;
};
