#pragma once

#include <string>
#include <vector>

namespace Charts {

// The range and ticks of a value axis: the values from `lowest` to
// `highest` widened to whole multiples of a round step (1, 2 or 5 times a
// power of ten) so that about `count` ticks fall on it, each labelled with
// as many decimals as the step needs. An empty range is widened around its
// value. Immutable.
class ValueAxis {
public:
    struct Tick {
        double value { 0 };
        std::string label;
    };

    ValueAxis(double lowest, double highest, int count);
    // A fixed range with ticks every `step`.
    static ValueAxis fixed(double minimum, double maximum, double step);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    std::vector<Tick> const& ticks() const { return m_ticks; }

    // Where a value lies from the minimum (0) to the maximum (1).
    double fraction(double value) const { return (value - m_minimum) / (m_maximum - m_minimum); }

    // 1, 2 or 5 times a power of ten, the first not below `rough`.
    static double roundStep(double rough);

private:
    ValueAxis() = default;
    void makeTicks();

    double m_minimum { 0 };
    double m_maximum { 1 };
    double m_step { 1 };
    std::vector<Tick> m_ticks;
};

} // namespace Charts
