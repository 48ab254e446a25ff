/*
 * Keeps one flag per battery index: with a threshold of 10, readings of 11, 10 and 9 on battery
 * power give false, true, false.
 */
#include "LowBatteryWatch.h"

bool LowBatteryWatch::shouldWarn(size_t index, int32_t charge, bool plugged)
{
    if (index >= m_warned.size())
        m_warned.resize(index + 1, false);
    if (charge < 0 || m_threshold <= 0)
        return false;
    if (plugged || charge > m_threshold) {
        m_warned[index] = false;
        return false;
    }
    if (m_warned[index])
        return false;
    m_warned[index] = true;
    return true;
}
