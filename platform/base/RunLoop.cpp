/*
 * Runs a thread's timers, file watches, queued work and signal actions through a replaceable
 * backend. Timers sit in a heap ordered by deadline; updateSourceReadyTime() tells the backend
 * when to wake, and the backend calls back into fireDueTimers(), dispatchWatch() and
 * performQueued(). run() and runUntil() repeat backend passes until a stop is requested or the
 * deadline comes. Signals arrive as bytes in a pipe that the main loop watches like any other
 * descriptor.
 */
#include "RunLoop.h"
#include "internal/PollRunLoopBackend.h"
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

namespace Base {

namespace {

bool laterThan(auto const& a, auto const& b)
{
    // The standard heap functions keep the greatest element in front, so ordering by "later" puts
    // the earliest there. Equal deadlines fall back to the sequence number, and the timer
    // scheduled first fires first.
    return a.deadline > b.deadline || (a.deadline == b.deadline && a.sequence > b.sequence);
}

std::mutex mainMutex;
RunLoop* mainRunLoop = nullptr;

} // namespace

bool RunLoop::isMainThread()
{
    // On Linux the first thread's id equals the process id.
    return ::syscall(SYS_gettid) == ::getpid();
}

RunLoop& RunLoop::main()
{
    std::lock_guard lock(mainMutex);
    if (!mainRunLoop) {
        // Lives as long as the process: other threads may queue work on it
        // until the very end.
        mainRunLoop = new RunLoop();
    }
    return *mainRunLoop;
}

RunLoop& RunLoop::current()
{
    // The main thread must get the very loop that main() hands to other threads, not a
    // thread-local one.
    if (isMainThread())
        return main();
    thread_local std::unique_ptr<RunLoop> runLoop;
    if (!runLoop)
        runLoop.reset(new RunLoop());
    return *runLoop;
}

RunLoop::RunLoop()
    : m_backend(std::make_unique<PollRunLoopBackend>())
{
    m_backend->attach(*this);
}

RunLoop::~RunLoop()
{
    // Timers and watch handles may outlive the loop. Clearing their pointers keeps them from
    // reaching back into it.
    for (auto& entry : m_heap)
        entry.timer->m_runLoop = nullptr;
    for (auto& watch : m_watches)
        watch->loop = nullptr;
}

void RunLoop::setBackend(std::unique_ptr<RunLoopBackend> backend)
{
    bool queued = false;
    {
        std::lock_guard lock(m_performMutex);
        m_backend = std::move(backend);
        m_backend->attach(*this);
        // Work already queued woke the old backend, not this one, so the new one needs a wake-up
        // of its own or that work would sit until something else woke the loop.
        queued = !m_performQueue.empty();
    }
    m_backend->watchesChanged();
    updateSourceReadyTime();
    if (queued)
        m_backend->wakeUp();
}

void RunLoop::setClock(std::shared_ptr<Clock> clock)
{
    m_clock = clock ? std::move(clock) : Clock::system();
    updateSourceReadyTime();
}

void RunLoop::schedule(std::shared_ptr<Timer> timer)
{
    // Braces evaluate from left to right, so the fire date is read before the timer is moved away.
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
    // With timers due at 10.0 (tolerance 0.5) and 10.3 (tolerance 0), the latest allowed wake-up
    // is 10.3 and both fire then. A third due at 10.4 is past that limit and waits for its own
    // wake-up.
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
    // A manual clock never comes due by itself: runUntil() moves it.
    if (m_clock->isManual())
        m_backend->setTimerDeadline(INFINITY);
    else
        m_backend->setTimerDeadline(std::min(nextDeadline(), m_untilDeadline));
}

bool RunLoop::fireDueTimers()
{
    bool fired = false;
    auto compare = [](auto const& a, auto const& b) { return laterThan(a, b); };
    // Read once for the whole pass: a repeating timer goes back with a deadline after this moment,
    // so it cannot fire twice here.
    double now = m_clock->now();
    while (!m_heap.empty() && m_heap.front().deadline <= now) {
        std::pop_heap(m_heap.begin(), m_heap.end(), compare);
        // The entry leaves the heap before its callback runs, since the callback may schedule
        // timers and move the heap's storage. Its pointer also keeps the timer alive during the
        // call.
        Entry entry = std::move(m_heap.back());
        m_heap.pop_back();
        auto& timer = *entry.timer;
        if (!timer.isValid())
            continue;
        if (timer.repeats()) {
            // Repeats keep their original rhythm and skip missed turns. With deadline 10, interval
            // 2 and now 15, the next turn is 10 + 2 * 3 = 16.
            double next = entry.deadline + timer.m_interval;
            if (next <= now)
                next = entry.deadline
                    + timer.m_interval * (std::floor((now - entry.deadline) / timer.m_interval) + 1);
            timer.m_fireDate = next;
            m_heap.push_back({ next, m_sequence++, entry.timer });
            std::push_heap(m_heap.begin(), m_heap.end(), compare);
        } else {
            // A one-shot timer is already invalid when its callback runs.
            timer.m_valid = false;
            timer.m_runLoop = nullptr;
        }
        fired = true;
        entry.timer->fire();
        // Timers that are still due stay in the heap for a later pass.
        if (m_stopRequested)
            break;
    }
    updateSourceReadyTime();
    return fired;
}

void RunLoop::runPending()
{
    // Needed with a manual clock, where the backend's deadline is infinite and iterate() would not
    // fire timers itself.
    fireDueTimers();
    while (m_backend->iterate(false)) { }
}

void RunLoop::run()
{
    // A stop() made before the loop starts is forgotten. Clearing the flag again on the way out
    // means that one stop() ends only the innermost of nested runs.
    m_stopRequested = false;
    while (!m_stopRequested)
        m_backend->iterate(true);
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
            // An empty heap answers infinity, which ends the loop for a finite deadline.
            if (!(next <= deadline))
                break;
            // An entry may already be overdue; the maximum keeps the clock from going backwards.
            clock.setNow(std::max(clock.now(), next));
            runPending();
        }
        // Covers the stretch after the last timer, so the caller finds the clock at the deadline.
        if (!m_stopRequested && clock.now() < deadline) {
            clock.setNow(deadline);
            runPending();
        }
        m_stopRequested = false;
        return;
    }
    double outer = m_untilDeadline;
    // The backend must know this limit too, or a blocking pass with no timers could sleep past it.
    // The outer call's limit is put back afterwards.
    m_untilDeadline = std::min(outer, deadline);
    updateSourceReadyTime();
    while (!m_stopRequested && m_clock->now() < deadline)
        m_backend->iterate(true);
    m_untilDeadline = outer;
    updateSourceReadyTime();
    m_stopRequested = false;
}

void RunLoop::stop()
{
    m_stopRequested = true;
}

void RunLoop::perform(std::function<void()> work)
{
    std::lock_guard lock(m_performMutex);
    m_performQueue.push_back(std::move(work));
    m_backend->wakeUp();
}

void RunLoop::performQueued()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_performMutex);
        // Swapping the queue out releases the lock before any work runs. Work that calls perform()
        // would otherwise block on the mutex, and what it adds runs in a later pass.
        work.swap(m_performQueue);
    }
    for (auto& each : work)
        each();
}

std::unique_ptr<RunLoop::FileWatch> RunLoop::watchFileDescriptor(
    int fd, FileCondition condition, std::function<bool()> callback)
{
    auto watch = std::make_shared<Watch>(Watch { fd, condition, std::move(callback), true, this });
    m_watches.push_back(watch);
    m_backend->watchesChanged();
    return std::make_unique<FileWatch>(std::move(watch));
}

void RunLoop::dispatchWatch(std::shared_ptr<Watch> const& watch)
{
    if (!watch->active)
        return;
    // The callback may end its own watch, or the last handle to it.
    auto keep = watch;
    auto callback = keep->callback;
    // If the callback ended the watch itself, it is already off the list and must not be removed
    // again.
    if (!callback() && keep->active) {
        keep->active = false;
        removeWatch(*keep);
    }
}

void RunLoop::removeWatch(Watch const& watch)
{
    std::erase_if(m_watches, [&](auto const& each) { return each.get() == &watch; });
    m_backend->watchesChanged();
}

RunLoop::FileWatch::~FileWatch()
{
    // A watch whose callback returned false is inactive by now, so there is nothing left to
    // remove.
    bool wasActive = std::exchange(m_watch->active, false);
    if (wasActive && m_watch->loop)
        m_watch->loop->removeWatch(*m_watch);
}

namespace {

// Signals reach the main loop through a pipe: the handler only writes the
// signal's number, which is all a handler may safely do.
int signalPipe[2] { -1, -1 };

struct SignalHandling {
    std::function<void()> action;
    struct sigaction previous { };
};
std::map<int, SignalHandling>& signalHandlings()
{
    static std::map<int, SignalHandling> handlings;
    return handlings;
}
std::unique_ptr<RunLoop::FileWatch>& signalPipeWatch()
{
    static std::unique_ptr<RunLoop::FileWatch> watch;
    return watch;
}

void noteSignal(int signal)
{
    // The handler can interrupt code that is about to read errno, so its own write must leave no
    // trace there.
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(signalPipe[1], &number, 1);
    errno = saved;
}

} // namespace

std::unique_ptr<RunLoop::SignalWatch> RunLoop::watchSignal(int signal, std::function<void()> action)
{
    // The signal number travels through the pipe as a single byte.
    if (signal <= 0 || signal > 255)
        return nullptr;
    if (signalPipe[0] < 0) {
        // Non-blocking at both ends: a full pipe cannot stall the handler, and the reading loop
        // below ends once the pipe is empty.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return nullptr;
    }
    if (!signalPipeWatch()) {
        signalPipeWatch() = main().watchFileDescriptor(signalPipe[0], FileCondition::Readable, [] {
            unsigned char numbers[64];
            ssize_t count = 0;
            while ((count = ::read(signalPipe[0], numbers, sizeof numbers)) > 0) {
                for (ssize_t i = 0; i < count; ++i) {
                    auto found = signalHandlings().find(numbers[i]);
                    if (found != signalHandlings().end() && found->second.action) {
                        // A copy, because the action may destroy its own SignalWatch, which erases
                        // the map entry holding it.
                        auto action = found->second.action;
                        action();
                    }
                }
            }
            return true;
        });
    }
    auto& handling = signalHandlings()[signal];
    // A later watch on the same signal only swaps the action. Installing again would overwrite
    // `previous` with noteSignal and lose the setting to restore.
    bool installed = bool(handling.action);
    handling.action = std::move(action);
    if (!installed) {
        struct sigaction handler { };
        handler.sa_handler = noteSignal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        ::sigaction(signal, &handler, &handling.previous);
    }
    return std::make_unique<SignalWatch>(signal);
}

RunLoop::SignalWatch::~SignalWatch()
{
    auto found = signalHandlings().find(m_signal);
    if (found == signalHandlings().end())
        return;
    ::sigaction(m_signal, &found->second.previous, nullptr);
    // Erased only after the restore, which reads `previous` from this entry. A byte still in the
    // pipe then finds no action and is ignored.
    signalHandlings().erase(found);
}

} // namespace Base
