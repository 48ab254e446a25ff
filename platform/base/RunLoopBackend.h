#pragma once

namespace Base {

class RunLoop;

// What a run loop waits with. The loop keeps its timers, file watches and
// queued work itself; a backend waits for them and hands back what is
// ready: RunLoop::dispatchWatch() for a descriptor, RunLoop::fireDueTimers()
// when the timer deadline has come, RunLoop::performQueued() after a
// wake-up. Every thread starts with the poll backend (no library but the C
// library); a program that must share its thread with another event loop
// (the GUI's toolkit) installs a backend on that loop's terms with
// RunLoop::setBackend(). A backend belongs to one run loop and is used on
// its thread, except wakeUp(), which any thread may call.
class RunLoopBackend {
public:
    virtual ~RunLoopBackend() = default;

    // Called once, when the backend is given to its loop.
    virtual void attach(RunLoop&) = 0;
    // Waits (or, when `block` is false, only looks) for a watched
    // descriptor, the timer deadline or a wake-up, and hands on what is
    // ready. Whether anything was handled.
    virtual bool iterate(bool block) = 0;
    // The clock time at which fireDueTimers() is due; infinity for never.
    virtual void setTimerDeadline(double) = 0;
    // The loop's watches changed (one came, went or ended).
    virtual void watchesChanged() = 0;
    // Any thread: queued work waits; makes the loop call performQueued().
    virtual void wakeUp() = 0;
};

} // namespace Base
