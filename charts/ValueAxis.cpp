/*
 * Turns a range of values into axis limits, a step and labelled ticks. The public constructor
 * picks a round step and widens the limits to multiples of it, while fixed keeps a given minimum
 * and any positive step. Both finish with makeTicks, which reads those three fields and appends,
 * so it runs once, after they are set.
 */
#include "ValueAxis.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Charts {

double ValueAxis::roundStep(double rough)
{
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    // For 30 the power is 10; 10 and 20 fall short, so 50 is returned.
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double multiple : { 1.0, 2.0, 5.0, 10.0 }) {
        if (multiple * power >= rough * (1 - 1e-9))
            return multiple * power;
    }
    return 10 * power;
}

ValueAxis::ValueAxis(double lowest, double highest, int count)
{
    if (!std::isfinite(lowest) || !std::isfinite(highest) || lowest > highest) {
        lowest = 0;
        highest = 1;
    }
    if (highest - lowest < 1e-9 * std::max(1.0, std::abs(highest))) {
        double half = std::max(1.0, std::abs(highest) * 0.1);
        lowest -= half;
        highest += half;
    }
    m_step = roundStep((highest - lowest) / std::max(count, 1));
    // The slack absorbs rounding error: a quotient of 2.9999999999 counts as 3, not 2.
    m_minimum = std::floor(lowest / m_step + 1e-9) * m_step;
    m_maximum = std::ceil(highest / m_step - 1e-9) * m_step;
    if (m_maximum <= m_minimum)
        m_maximum = m_minimum + m_step;
    makeTicks();
}

ValueAxis ValueAxis::fixed(double minimum, double maximum, double step)
{
    ValueAxis axis;
    axis.m_minimum = minimum;
    axis.m_maximum = maximum > minimum ? maximum : minimum + 1;
    axis.m_step = step > 0 ? step : axis.m_maximum - axis.m_minimum;
    axis.makeTicks();
    return axis;
}

void ValueAxis::makeTicks()
{
    int decimals = std::clamp(int(std::ceil(-std::log10(m_step) - 1e-9)), 0, 6);
    auto steps = int64_t(std::llround((m_maximum - m_minimum) / m_step));
    for (int64_t i = 0; i <= std::min<int64_t>(steps, 1000); ++i) {
        double value = m_minimum + double(i) * m_step;
        // Rounding error around zero could otherwise print as "-0".
        if (std::abs(value) < m_step * 1e-9)
            value = 0;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        m_ticks.push_back({ value, text });
    }
}

} // namespace Charts
