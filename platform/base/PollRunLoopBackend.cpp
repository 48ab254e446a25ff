/*
 * Waits with poll() on an eventfd and the loop's watched descriptors, then hands what is ready
 * back to the loop. One pass runs queued work first, then ready watches, then due timers. wakeUp()
 * makes the eventfd readable, which ends a blocked wait.
 */
#include "internal/PollRunLoopBackend.h"
#include "RunLoop.h"
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace Base {

PollRunLoopBackend::PollRunLoopBackend()
    : m_wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

void PollRunLoopBackend::wakeUp()
{
    uint64_t one = 1;
    // A full counter already wakes the loop.
    (void)!::write(m_wakeUp.get(), &one, sizeof one);
}

bool PollRunLoopBackend::iterate(bool block)
{
    // Slot 0 is the eventfd, so watch i sits at descriptors[i + 1].
    std::vector<pollfd> descriptors { { m_wakeUp.get(), POLLIN, 0 } };
    // A copy: callbacks may add or end watches.
    auto watches = m_loop->watches();
    for (auto const& watch : watches) {
        short events = watch->condition == RunLoop::FileCondition::Readable ? POLLIN : POLLOUT;
        descriptors.push_back({ watch->fd, events, 0 });
    }
    int timeout = 0;
    if (block) {
        double wait = m_deadline - m_loop->clock().now();
        // Rounding up keeps poll() from returning just short of the deadline: 0.0004 s waits 1 ms.
        // The cap of one day keeps the value within int.
        if (std::isinf(m_deadline))
            timeout = -1;
        else if (wait > 0)
            timeout = int(std::min(std::ceil(wait * 1000), 24.0 * 3600 * 1000));
    }
    int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
    if (ready < 0 && errno != EINTR)
        return false;
    bool handled = false;
    if (ready > 0) {
        if (descriptors[0].revents) {
            // The counter is reset before the queue runs, so work added from here on makes the
            // eventfd readable again.
            uint64_t count = 0;
            (void)!::read(m_wakeUp.get(), &count, sizeof count);
            m_loop->performQueued();
            handled = true;
        }
        for (size_t i = 0; i < watches.size(); ++i) {
            // A callback run earlier in this pass may have ended this watch.
            if (!descriptors[i + 1].revents || !watches[i]->active)
                continue;
            m_loop->dispatchWatch(watches[i]);
            handled = true;
        }
    }
    if (m_deadline <= m_loop->clock().now() && m_loop->fireDueTimers())
        handled = true;
    return handled;
}

} // namespace Base
