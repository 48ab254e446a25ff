#pragma once

#include <memory>

namespace Base {

// Where a run loop reads the time for its timers: monotonic seconds from an
// arbitrary origin. The system clock follows real time; a manual clock
// stands still until its run loop is told to run up to a later time, which
// lets tests fire timers due "60 seconds later" at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isManual() const { return false; }

    static std::shared_ptr<Clock> system();
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0)
        : m_now(start)
    { }
    double now() const override { return m_now; }
    bool isManual() const override { return true; }
    void setNow(double now) { m_now = now; }

private:
    double m_now { 0 };
};

} // namespace Base
