#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Decides when the HUD warns of a low battery: once per discharge of each
// battery, when its charge falls to the threshold or below while it runs on
// battery power. Plugging in (or a charge back above the threshold) ends
// the discharge, so the next one warns again. Pure bookkeeping; the caller
// shows the notice. Main thread.
class LowBatteryWatch {
public:
    explicit LowBatteryWatch(int32_t threshold)
        : m_threshold(threshold)
    { }

    int32_t threshold() const { return m_threshold; }

    // A reading of battery `index`: true when it calls for a notice now.
    // A charge below 0 (not known) changes nothing.
    bool shouldWarn(size_t index, int32_t charge, bool plugged);

private:
    int32_t m_threshold { 10 };
    // Per battery: whether this discharge has been warned of.
    std::vector<bool> m_warned;
};
