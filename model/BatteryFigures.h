#pragma once

#include <cstdint>
#include <optional>

namespace Model {

// Figures that people read from a battery's readings, computed one way for
// every program that shows them (the status command, the HUD). Readings of
// -1 or less mean "not available" and give no figure. Pure functions.

// The maximum capacity as a whole percentage of the design capacity,
// rounded; nothing without both.
std::optional<int64_t> healthPercent(int64_t maxCapacity, int64_t designCapacity);
// The power the battery gives (negative) or takes (positive), in watts, from
// its voltage in mV and its amperage in mA; nothing without a voltage.
std::optional<double> powerWatts(int64_t voltage, int64_t amperage);

} // namespace Model
