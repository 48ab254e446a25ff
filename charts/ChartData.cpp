/*
 * Sets up the parts of one chart over a common time range and column count, and maps chart kinds
 * to their names and back. The span lists take one column's duration from m_values, which
 * therefore has to be initialised before them.
 */
#include "ChartData.h"

namespace Charts {

ChartData::ChartData(ChartKind kind, double start, double end, int columns)
    : m_kind(kind)
    , m_values(start, end, columns)
    , m_cycles(start, end, columns)
    // Spans closer than a column are one on the picture.
    , m_mains((m_values.end() - m_values.start()) / m_values.columns())
    , m_sleep((m_values.end() - m_values.start()) / m_values.columns())
{ }

std::string_view ChartData::nameOf(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Charge:
        return "charge";
    case ChartKind::Power:
        return "power";
    case ChartKind::Health:
        return "health";
    }
    return {};
}

std::optional<ChartKind> ChartData::kindNamed(std::string_view name)
{
    // Compares against nameOf, so both directions share one spelling; the match is case-sensitive.
    for (auto kind : { ChartKind::Charge, ChartKind::Power, ChartKind::Health }) {
        if (nameOf(kind) == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace Charts
