#pragma once

#include "Output.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/RunLoop.h>

namespace Base {
struct Notification;
}
namespace Model {
class LocalBatteryManager;
}

// What `quorvel monitor` runs: a manager for one battery, monitoring, whose
// events are printed as CSV lines as they come and whose running session is
// saved into the store every few minutes, before the machine sleeps, and
// when the program stops (SIGINT, SIGTERM or the machine powering off). A
// delay lock from the login manager is held while the machine is awake, so
// that the save before sleep finishes first. Lives on the main thread and
// runs its run loop.
class SessionRecorder {
public:
    static constexpr double saveInterval = 300;

    explicit SessionRecorder(int32_t index)
        : m_index(index)
    { }
    ~SessionRecorder();

    SessionRecorder(SessionRecorder const&) = delete;
    SessionRecorder& operator=(SessionRecorder const&) = delete;

    // Runs until told to stop; answers the exit status.
    int run();

private:
    void print(Base::Notification const&);
    bool save();
    void takeInhibitor();
    void releaseInhibitor();
    void handleWorkspace(Base::Notification const&);

    int32_t m_index { 0 };
    OutputBuffer m_output;
    std::unique_ptr<Model::LocalBatteryManager> m_manager;
    std::shared_ptr<Base::Timer> m_saveTimer;
    std::optional<int> m_inhibitor;
    std::unique_ptr<Base::RunLoop::SignalWatch> m_signalWatches[2];
    bool m_saveFailed { false };
    bool m_reportedWriteError { false };
};
