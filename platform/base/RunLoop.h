#pragma once

#include "Clock.h"
#include "Timer.h"
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Base {

class RunLoopBackend;

// A thread's event loop: timers, file descriptors, signals and work queued
// from other threads meet in one place. Each thread has its own run loop,
// made on first use by current(). Timers are kept in a deadline heap read
// through the loop's Clock; the loop wakes at the latest deadline that
// every timer's tolerance allows, firing all that are due then. What the
// loop waits with is its backend (RunLoopBackend.h): poll() unless the
// program installs another. A run loop is used only on its own thread,
// except perform() and performOnMainThread(), which any thread may call.
class RunLoop {
public:
    static RunLoop& current();
    static RunLoop& main();
    static bool isMainThread();

    // Runs until stop() is called.
    void run();
    // Runs until the clock reaches the deadline (or stop() is called). With
    // a manual clock the loop does not sleep: it moves the clock from one
    // timer's deadline to the next, firing each, and handles whatever other
    // sources are ready on the way.
    void runUntil(double deadline);
    void runFor(double seconds) { runUntil(m_clock->now() + seconds); }
    // Handles what is ready now, without waiting.
    void runPending();
    void stop();

    Clock& clock() const { return *m_clock; }
    void setClock(std::shared_ptr<Clock>);
    size_t scheduledTimerCount() const;

    enum class FileCondition : uint8_t {
        Readable = 1,
        Writable = 2,
    };
    // Watches a file descriptor; the callback returns false to stop
    // watching. The watch ends when the returned handle is destroyed, which
    // the callback itself may do.
    class FileWatch;
    std::unique_ptr<FileWatch> watchFileDescriptor(int fd, FileCondition, std::function<bool()>);

    // Runs the action on this (the main) thread's loop when one of the
    // signals comes, for as long as the handle lives. The signal's action
    // is replaced while the handle lives and restored after.
    class SignalWatch;
    static std::unique_ptr<SignalWatch> watchSignal(int signal, std::function<void()>);

    // Queues work for this loop, in order; any thread.
    void perform(std::function<void()>);
    // Queues work for the main thread's run loop, in order.
    static void performOnMainThread(std::function<void()> work) { main().perform(std::move(work)); }

    // Replaces what the loop waits with, keeping its timers, watches and
    // queued work; on the loop's thread.
    void setBackend(std::unique_ptr<RunLoopBackend>);
    RunLoopBackend& backend() const { return *m_backend; }

    // For backends. A descriptor watched, as the loop keeps it.
    struct Watch {
        int fd { -1 };
        FileCondition condition { FileCondition::Readable };
        std::function<bool()> callback;
        bool active { true };
        // Cleared when the loop goes before the watch's handle.
        RunLoop* loop { nullptr };
    };
    std::vector<std::shared_ptr<Watch>> const& watches() const { return m_watches; }
    // Runs a ready watch's callback; a watch that asks to stop ends.
    void dispatchWatch(std::shared_ptr<Watch> const&);
    // Fires every timer whose deadline has passed; whether any fired.
    bool fireDueTimers();
    // Runs the work queued by perform().
    void performQueued();

    ~RunLoop();

private:
    friend class Timer;

    RunLoop();
    void schedule(std::shared_ptr<Timer>);
    void unschedule(Timer&);
    double nextDeadline() const;
    void updateSourceReadyTime();
    void removeWatch(Watch const&);

    struct Entry {
        double deadline { 0 };
        uint64_t sequence { 0 };
        std::shared_ptr<Timer> timer;
    };

    std::unique_ptr<RunLoopBackend> m_backend;
    // Guards the queue and the backend's wakeUp() against setBackend().
    std::mutex m_performMutex;
    std::vector<std::function<void()>> m_performQueue;
    std::shared_ptr<Clock> m_clock { Clock::system() };
    std::vector<Entry> m_heap;
    std::vector<std::shared_ptr<Watch>> m_watches;
    uint64_t m_sequence { 0 };
    // Where runUntil() must come back, whatever the timers.
    double m_untilDeadline { INFINITY };
    bool m_stopRequested { false };
};

class RunLoop::FileWatch {
public:
    explicit FileWatch(std::shared_ptr<Watch> watch)
        : m_watch(std::move(watch))
    { }
    ~FileWatch();
    FileWatch(FileWatch const&) = delete;
    FileWatch& operator=(FileWatch const&) = delete;

private:
    std::shared_ptr<Watch> m_watch;
};

class RunLoop::SignalWatch {
public:
    explicit SignalWatch(int signal)
        : m_signal(signal)
    { }
    ~SignalWatch();
    SignalWatch(SignalWatch const&) = delete;
    SignalWatch& operator=(SignalWatch const&) = delete;

private:
    int m_signal { 0 };
};

} // namespace Base
