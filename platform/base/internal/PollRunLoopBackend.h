#pragma once

#include <cmath>
#include <platform/base/FileDescriptor.h>
#include <platform/base/RunLoopBackend.h>

namespace Base {

// The run loop's own backend: poll() over the watched descriptors and an
// eventfd that other threads write to wake the loop.
class PollRunLoopBackend final : public RunLoopBackend {
public:
    PollRunLoopBackend();

    void attach(RunLoop& loop) override { m_loop = &loop; }
    bool iterate(bool block) override;
    void setTimerDeadline(double deadline) override { m_deadline = deadline; }
    void watchesChanged() override { }
    void wakeUp() override;

private:
    RunLoop* m_loop { nullptr };
    FileDescriptor m_wakeUp;
    double m_deadline { INFINITY };
};

} // namespace Base
