#include "RunLoop.h"
#include <algorithm>
#include <cmath>
#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Base {

namespace {

bool laterThan(auto const& a, auto const& b)
{
    return a.deadline > b.deadline || (a.deadline == b.deadline && a.sequence > b.sequence);
}

struct LoopSource {
    GSource source;
    RunLoop* runLoop;
};

gboolean dispatchTimers(GSource* source, GSourceFunc, gpointer)
{
    auto* loopSource = reinterpret_cast<LoopSource*>(source);
    g_source_set_ready_time(source, -1);
    loopSource->runLoop->fireDueTimers();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs timerSourceFuncs = { nullptr, nullptr, dispatchTimers, nullptr, nullptr, nullptr };

gboolean dispatchPerform(GSource* source, GSourceFunc callback, gpointer data)
{
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs performSourceFuncs = { nullptr, nullptr, dispatchPerform, nullptr, nullptr, nullptr };

std::mutex mainMutex;
RunLoop* mainRunLoop = nullptr;

} // namespace

bool RunLoop::isMainThread()
{
    return ::syscall(SYS_gettid) == ::getpid();
}

RunLoop& RunLoop::main()
{
    std::lock_guard lock(mainMutex);
    if (!mainRunLoop) {
        // Lives as long as the process: other threads may queue work on it
        // until the very end.
        mainRunLoop = new RunLoop(g_main_context_default());
    }
    return *mainRunLoop;
}

RunLoop& RunLoop::current()
{
    if (isMainThread())
        return main();
    thread_local std::unique_ptr<RunLoop> runLoop;
    if (!runLoop) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        runLoop.reset(new RunLoop(context));
        g_main_context_unref(context);
    }
    return *runLoop;
}

RunLoop::RunLoop(GMainContext* context)
    : m_context(g_main_context_ref(context))
    , m_loop(g_main_loop_new(context, FALSE))
{
    m_timerSource = g_source_new(&timerSourceFuncs, sizeof(LoopSource));
    reinterpret_cast<LoopSource*>(m_timerSource)->runLoop = this;
    g_source_attach(m_timerSource, m_context);

    m_performSource = g_source_new(&performSourceFuncs, sizeof(GSource));
    g_source_set_callback(
        m_performSource,
        [](gpointer data) -> gboolean {
            static_cast<RunLoop*>(data)->performQueued();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(m_performSource, m_context);
}

RunLoop::~RunLoop()
{
    for (auto& entry : m_heap)
        entry.timer->m_runLoop = nullptr;
    g_source_destroy(m_timerSource);
    g_source_unref(m_timerSource);
    g_source_destroy(m_performSource);
    g_source_unref(m_performSource);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void RunLoop::setClock(std::shared_ptr<Clock> clock)
{
    m_clock = clock ? std::move(clock) : Clock::system();
    updateSourceReadyTime();
}

void RunLoop::schedule(std::shared_ptr<Timer> timer)
{
    m_heap.push_back({ timer->m_fireDate, m_sequence++, std::move(timer) });
    std::push_heap(
        m_heap.begin(), m_heap.end(), [](auto const& a, auto const& b) { return laterThan(a, b); });
    updateSourceReadyTime();
}

void RunLoop::unschedule(Timer&)
{
    // The heap entry stays until it comes due and is dropped there; the
    // ready time may now be later than needed, which costs one early wake-up.
}

size_t RunLoop::scheduledTimerCount() const
{
    return size_t(std::count_if(
        m_heap.begin(), m_heap.end(), [](auto const& entry) { return entry.timer->isValid(); }));
}

double RunLoop::nextDeadline() const
{
    // The heap's front is the earliest entry, valid or not. Without
    // tolerances that is when to wake; with them, the wake-up may wait for
    // later deadlines as long as it stays within every timer's tolerance,
    // so that timers due close together fire in one wake-up. The scan is
    // over a thread's few timers.
    if (m_heap.empty())
        return INFINITY;
    double latest = INFINITY;
    for (auto const& entry : m_heap) {
        if (entry.timer->isValid())
            latest = std::min(latest, entry.deadline + entry.timer->tolerance());
    }
    double wake = m_heap.front().deadline;
    for (auto const& entry : m_heap) {
        if (entry.timer->isValid() && entry.deadline <= latest)
            wake = std::max(wake, entry.deadline);
    }
    return wake;
}

void RunLoop::updateSourceReadyTime()
{
    if (m_heap.empty() || m_clock->isManual()) {
        g_source_set_ready_time(m_timerSource, -1);
        return;
    }
    g_source_set_ready_time(m_timerSource, gint64(std::ceil(nextDeadline() * 1e6)));
}

void RunLoop::fireDueTimers()
{
    auto compare = [](auto const& a, auto const& b) { return laterThan(a, b); };
    double now = m_clock->now();
    while (!m_heap.empty() && m_heap.front().deadline <= now) {
        std::pop_heap(m_heap.begin(), m_heap.end(), compare);
        Entry entry = std::move(m_heap.back());
        m_heap.pop_back();
        auto& timer = *entry.timer;
        if (!timer.isValid())
            continue;
        if (timer.repeats()) {
            double next = entry.deadline + timer.m_interval;
            if (next <= now)
                next = entry.deadline
                    + timer.m_interval * (std::floor((now - entry.deadline) / timer.m_interval) + 1);
            timer.m_fireDate = next;
            m_heap.push_back({ next, m_sequence++, entry.timer });
            std::push_heap(m_heap.begin(), m_heap.end(), compare);
        } else {
            timer.m_valid = false;
            timer.m_runLoop = nullptr;
        }
        entry.timer->fire();
        if (m_stopRequested)
            break;
    }
    updateSourceReadyTime();
}

void RunLoop::runPending()
{
    fireDueTimers();
    while (g_main_context_iteration(m_context, FALSE)) { }
}

void RunLoop::run()
{
    m_stopRequested = false;
    g_main_loop_run(m_loop);
    m_stopRequested = false;
}

void RunLoop::runUntil(double deadline)
{
    m_stopRequested = false;
    if (m_clock->isManual()) {
        auto& clock = static_cast<ManualClock&>(*m_clock);
        runPending();
        while (!m_stopRequested) {
            double next = nextDeadline();
            if (!(next <= deadline))
                break;
            clock.setNow(std::max(clock.now(), next));
            runPending();
        }
        if (!m_stopRequested && clock.now() < deadline) {
            clock.setNow(deadline);
            runPending();
        }
        m_stopRequested = false;
        return;
    }
    GSource* wake = nullptr;
    while (!m_stopRequested && m_clock->now() < deadline) {
        if (!wake) {
            // Makes the blocking iteration return at the deadline.
            wake = g_source_new(&performSourceFuncs, sizeof(GSource));
            g_source_set_callback(
                wake, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
            g_source_set_ready_time(wake, gint64(std::ceil(deadline * 1e6)));
            g_source_attach(wake, m_context);
        }
        g_main_context_iteration(m_context, TRUE);
    }
    if (wake) {
        g_source_destroy(wake);
        g_source_unref(wake);
    }
    m_stopRequested = false;
}

void RunLoop::stop()
{
    m_stopRequested = true;
    g_main_loop_quit(m_loop);
}

void RunLoop::performOnMainThread(std::function<void()> work)
{
    auto& runLoop = main();
    {
        std::lock_guard lock(runLoop.m_performMutex);
        runLoop.m_performQueue.push_back(std::move(work));
    }
    g_source_set_ready_time(runLoop.m_performSource, 0);
    g_main_context_wakeup(runLoop.m_context);
}

void RunLoop::performQueued()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_performMutex);
        work.swap(m_performQueue);
    }
    for (auto& each : work)
        each();
}

std::unique_ptr<RunLoop::FileWatch> RunLoop::watchFileDescriptor(
    int fd, FileCondition condition, std::function<bool()> callback)
{
    GIOCondition ioCondition = condition == FileCondition::Readable
        ? GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)
        : GIOCondition(G_IO_OUT | G_IO_ERR);
    GSource* source = g_unix_fd_source_new(fd, ioCondition);
    auto* function = new std::function<bool()>(std::move(callback));
    GUnixFDSourceFunc dispatch = [](int, GIOCondition, gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    };
    // GLib's own idiom for handing a typed callback through GSourceFunc.
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(dispatch)),
        function, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
    g_source_attach(source, m_context);
    return std::make_unique<FileWatch>(source);
}

RunLoop::FileWatch::~FileWatch()
{
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

} // namespace Base
