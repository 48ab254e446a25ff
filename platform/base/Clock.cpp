#include "Clock.h"
#include <ctime>

namespace Base {

namespace {

class SystemClock final : public Clock {
public:
    // The monotonic clock, which is also the one of every event loop's
    // ready times (poll's timeouts, the GUI toolkit's sources).
    double now() const override
    {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static auto const clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace Base
