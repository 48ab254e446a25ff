#pragma once

#include "ApplicationDelegate.h"
#include <cstdint>
#include <string>
#include <thread>

class BatterySnapshots;
class ProgressIndicator;
class StatusLabel;

// Converts what earlier releases stored into the current layout of the
// store, then has the application terminate: the old log file goes to the
// log folder, the sessions of the per-index layout are copied into the
// per-machine folders (and, on machines that are not PowerPC, on into the
// folders of each battery's own identifier), and each battery's old
// snapshots file is moved into its per-machine folder. Nothing is asked of
// the user, nothing can be cancelled, and the run always ends with "Done".
//
// Threads: the launch and the termination happen on the main thread; the
// whole conversion runs on one worker thread, which hands every status text,
// the stop of the progress animation and the termination request to the
// main thread, in order, without waiting. The controls are borrowed and
// touched on the main thread only. The worker is joined when the agent is
// destroyed; by then the run loop has stopped at the worker's request, so
// all that is left of the worker is returning.
class MigrationAgent final : public ApplicationDelegate {
public:
    MigrationAgent(ProgressIndicator& progress, StatusLabel& statusLabel)
        : m_progress(progress)
        , m_statusLabel(statusLabel)
    { }
    ~MigrationAgent() override;

    MigrationAgent(MigrationAgent const&) = delete;
    MigrationAgent& operator=(MigrationAgent const&) = delete;

    ProgressIndicator& progress() const { return m_progress; }
    StatusLabel& statusLabel() const { return m_statusLabel; }

    // Starts the animation and the worker, and returns at once.
    void applicationDidFinishLaunching(Application&) override;

    // The whole conversion, on the worker thread.
    void convertSavedSessions();
    // Sets the status label's text, on the main thread.
    void showStatus(std::string text);

    // Whether there is something to convert: both the per-index sessions
    // folder and the old snapshots file of battery 0 exist, or the machine
    // is not PowerPC.
    static bool hasJobToDo();

    static std::string oldLogPath();
    static std::string newLogPath();

private:
    void copySessionsToBattery(std::string const& machine, int32_t index);
    void moveSnapshots(BatterySnapshots const&, std::string const& machine, int32_t index);

    ProgressIndicator& m_progress;
    StatusLabel& m_statusLabel;
    Application* m_application { nullptr };
    std::thread m_worker;
};
