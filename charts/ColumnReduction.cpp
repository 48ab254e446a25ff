/*
 * Thins a time-ordered stream of points column by column. add() gathers the points of one column
 * in m_pending; a point in another column, a break or a call of runs() makes flush() append up to
 * four of them to the last run. A break is only noted, and the new run is made when the next point
 * arrives, so no run stays empty.
 */
#include "ColumnReduction.h"
#include <algorithm>
#include <cmath>

namespace Charts {

ColumnReduction::ColumnReduction(double start, double end, int columns)
    : m_start(start)
    , m_end(end > start ? end : start + 1)
    , m_columns(std::max(columns, 1))
{
    m_columnsPerSecond = double(m_columns) / (m_end - m_start);
}

int64_t ColumnReduction::columnOf(double time) const
{
    // Everything outside falls into the one column beside the picture.
    double column = std::floor((time - m_start) * m_columnsPerSecond);
    // Negated so that a NaN gives -1 as well instead of reaching the integer cast.
    if (!(column >= 0))
        return -1;
    if (column >= double(m_columns))
        return m_columns;
    return int64_t(column);
}

void ColumnReduction::add(double time, double value)
{
    if (!std::isfinite(time) || !std::isfinite(value))
        return;
    ++m_pointCount;
    if (time >= m_start && time <= m_end) {
        ++m_visibleCount;
        m_lowest = std::min(m_lowest, value);
        m_highest = std::max(m_highest, value);
    }
    Point point { time, value };
    auto column = columnOf(time);
    if (m_hasPending && !m_breakPending && column == m_pending.index) {
        m_pending.last = point;
        if (value < m_pending.lowest.value)
            m_pending.lowest = point;
        if (value > m_pending.highest.value)
            m_pending.highest = point;
        return;
    }
    flush();
    if (m_breakPending) {
        m_runs.emplace_back();
        m_breakPending = false;
    }
    m_pending = { column, point, point, point, point };
    m_hasPending = true;
}

void ColumnReduction::breakLine()
{
    flush();
    m_breakPending = true;
}

void ColumnReduction::flush() const
{
    if (!m_hasPending)
        return;
    m_hasPending = false;
    auto& run = m_runs.back();
    Point points[4] = { m_pending.first, m_pending.lowest, m_pending.highest, m_pending.last };
    // The extremes in time order; points of equal times keep the order of
    // the line: first, extremes, last.
    if (points[2].time < points[1].time)
        std::swap(points[1], points[2]);
    // A column holding a single point yields four equal points here, of which one is stored.
    for (auto const& point : points) {
        if (run.empty() || !(run.back() == point))
            run.push_back(point);
    }
}

} // namespace Charts
