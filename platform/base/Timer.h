#pragma once

#include <functional>
#include <memory>

namespace Base {

class RunLoop;

enum class Repeats {
    No,
    Yes,
};

// A timer on the run loop of the thread that scheduled it. The run loop
// keeps the timer alive while it is scheduled; its owner keeps a handle and
// calls invalidate() to stop it, which is final. A repeating timer's next
// firing is one interval after the one that was due, so a late run loop
// does not drift; firings missed while the loop did not run are skipped.
// A timer with a tolerance may fire up to that many seconds late, so that
// timers due close together share one wake-up of the thread; it never
// fires early. A timer is used only on its run loop's thread.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer&)>;

    // Schedules a timer on the current thread's run loop.
    static std::shared_ptr<Timer> scheduledTimer(double interval, Repeats, Action);

    void invalidate();
    bool isValid() const { return m_valid; }
    double timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats == Repeats::Yes; }
    // The clock time of the next firing.
    double fireDate() const { return m_fireDate; }
    double tolerance() const { return m_tolerance; }
    // Negative values count as none; more than the interval as the interval.
    void setTolerance(double seconds);

    // Runs the action now, as the run loop does when the timer is due.
    void fire();

    Timer(double interval, Repeats, Action, RunLoop*);

private:
    friend class RunLoop;

    double m_interval { 0 };
    double m_fireDate { 0 };
    double m_tolerance { 0 };
    Repeats m_repeats { Repeats::No };
    bool m_valid { true };
    Action m_action;
    RunLoop* m_runLoop { nullptr };
};

} // namespace Base
