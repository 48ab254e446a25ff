#include "Clock.h"
#include <glib.h>

namespace Base {

namespace {

class SystemClock final : public Clock {
public:
    // GLib's monotonic clock, so that deadlines match the ready times of
    // GLib sources.
    double now() const override { return double(g_get_monotonic_time()) / 1e6; }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static auto const clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace Base
