// Feeds arbitrary bytes to the zone file reader, which takes zone files as
// outside input, and asks the rules that come of them about instants and
// local times across their range; rules must answer with a period holding
// the instant and an offset within a type's bounds, or the run stops.
// scripts/test seeds it with some of the system's zone files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <platform/base/internal/TimeZoneRules.h>

using namespace Base;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* bytes, size_t size)
{
    auto rules = TimeZoneRules::fromBytes({ bytes, size });
    if (!rules)
        return 0;
    constexpr int64_t instants[]
        = { std::numeric_limits<int64_t>::min(), -900'000'000'000, -2'208'988'800, -1, 0, 1'000'000'000,
              2'147'483'648, 4'102'444'800, 900'000'000'000, std::numeric_limits<int64_t>::max() };
    for (auto instant : instants) {
        auto period = rules->periodAt(instant);
        if (!period.type || period.begin > instant || (instant >= period.end && period.end != instants[9]))
            __builtin_trap();
        if (period.type->offset < -89999 || period.type->offset > 93599)
            __builtin_trap();
        (void)rules->offsetAtLocalTime(instant);
    }
    auto transitions = rules->transitions().first(std::min<size_t>(rules->transitions().size(), 64));
    for (auto transition : transitions) {
        (void)rules->periodAt(transition);
        (void)rules->offsetAtLocalTime(transition);
    }
    return 0;
}
