#include "Timer.h"
#include "RunLoop.h"
#include <algorithm>

namespace Base {

namespace {

// Shorter intervals would let a repeating timer starve its run loop.
constexpr double shortestInterval = 0.0001;

} // namespace

Timer::Timer(double interval, Repeats repeats, Action action, RunLoop* runLoop)
    : m_interval(std::max(interval, shortestInterval))
    , m_repeats(repeats)
    , m_action(std::move(action))
    , m_runLoop(runLoop)
{ }

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, Repeats repeats, Action action)
{
    auto& runLoop = RunLoop::current();
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(action), &runLoop);
    timer->m_fireDate = runLoop.clock().now() + timer->m_interval;
    runLoop.schedule(timer);
    return timer;
}

void Timer::setTolerance(double seconds)
{
    m_tolerance = std::clamp(seconds, 0.0, m_interval);
    if (m_runLoop)
        m_runLoop->updateSourceReadyTime();
}

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    if (m_runLoop)
        m_runLoop->unschedule(*this);
    m_runLoop = nullptr;
}

void Timer::fire()
{
    if (!m_action)
        return;
    // The action may invalidate this timer or drop the last handle to it.
    auto self = shared_from_this();
    auto action = m_action;
    action(*this);
    if (!m_valid)
        m_action = nullptr;
}

} // namespace Base
