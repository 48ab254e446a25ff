#pragma once

#include "Clock.h"
#include "Timer.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace Base {

// A thread's event loop, on the thread's GLib main context, so that timers,
// file descriptors, D-Bus and udev sources all meet in one place. Each
// thread has its own run loop, made on first use by current(); the main
// thread's uses GLib's default context, other threads get a context of
// their own. Timers are kept in a deadline heap read through the loop's
// Clock and fired by one GLib source, which wakes at the latest deadline
// that every timer's tolerance allows, firing all that are due then. A run loop is used only on its own
// thread, except performOnMainThread(), which any thread may call.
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
    // watching. The watch ends when the returned handle is destroyed.
    class FileWatch;
    std::unique_ptr<FileWatch> watchFileDescriptor(int fd, FileCondition, std::function<bool()>);

    // Queues work for the main thread's run loop, in order.
    static void performOnMainThread(std::function<void()>);

    GMainContext* context() const { return m_context; }
    // Fires every timer whose deadline has passed; the loop's timer source
    // calls it.
    void fireDueTimers();

    ~RunLoop();

private:
    friend class Timer;

    explicit RunLoop(GMainContext*);
    void schedule(std::shared_ptr<Timer>);
    void unschedule(Timer&);
    double nextDeadline() const;
    void updateSourceReadyTime();

    struct Entry {
        double deadline { 0 };
        uint64_t sequence { 0 };
        std::shared_ptr<Timer> timer;
    };

    void performQueued();

    GMainContext* m_context { nullptr };
    GSource* m_performSource { nullptr };
    std::mutex m_performMutex;
    std::vector<std::function<void()>> m_performQueue;
    GMainLoop* m_loop { nullptr };
    GSource* m_timerSource { nullptr };
    std::shared_ptr<Clock> m_clock { Clock::system() };
    std::vector<Entry> m_heap;
    uint64_t m_sequence { 0 };
    bool m_stopRequested { false };
};

class RunLoop::FileWatch {
public:
    explicit FileWatch(GSource* source)
        : m_source(source)
    { }
    ~FileWatch();
    FileWatch(FileWatch const&) = delete;
    FileWatch& operator=(FileWatch const&) = delete;

private:
    GSource* m_source { nullptr };
};

} // namespace Base
