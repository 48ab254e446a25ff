#include "BatteryFigures.h"
#include <cmath>

namespace Model {

std::optional<int64_t> healthPercent(int64_t maxCapacity, int64_t designCapacity)
{
    if (maxCapacity <= 0 || designCapacity <= 0)
        return std::nullopt;
    return std::llround(double(maxCapacity) * 100.0 / double(designCapacity));
}

std::optional<double> powerWatts(int64_t voltage, int64_t amperage)
{
    // An amperage of -1 is "not available", not a draw of 1 mA.
    if (voltage <= 0 || amperage == -1)
        return std::nullopt;
    return double(voltage) * double(amperage) / 1e6;
}

} // namespace Model
