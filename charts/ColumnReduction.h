#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Charts {

// A line of many points reduced to what a picture of a given number of pixel
// columns can show of it. Points come in time order, in runs: a run is a
// stretch of the line drawn without a break, and breakLine() ends one, so
// that a gap where nothing was recorded stays a gap. Of the points of a run
// that fall into one column, the reduction keeps the first, the last, the
// lowest and the highest, in time order: a polyline through these four
// covers the same pixels as the polyline through all of them, since every
// segment between them stays inside the column's span of values, and the
// segments from one column to the next are kept exactly. So the work of
// drawing grows with the columns, not with the points, and the memory with
// the columns and the breaks.
//
// Points before the first column or after the last fall into one column on
// each side outside the picture, so that a line entering or leaving it is
// drawn to its edge. Used on one thread.
class ColumnReduction {
public:
    struct Point {
        double time { 0 };
        double value { 0 };
        bool operator==(Point const&) const = default;
    };
    using Run = std::vector<Point>;

    // Columns of equal width from `start` to `end` (seconds); at least one,
    // and `end` after `start`.
    ColumnReduction(double start, double end, int columns);

    void add(double time, double value);
    // The next point starts a new run.
    void breakLine();

    // The reduced runs, in time order; each holds at least one point.
    std::vector<Run> const& runs() const
    {
        flush();
        return m_runs;
    }

    double start() const { return m_start; }
    double end() const { return m_end; }
    int columns() const { return m_columns; }
    // The column of a time: below 0 before the start, `columns` or above
    // after the end.
    int64_t columnOf(double time) const;

    // How many points were added, and how many of them lie from start to end.
    uint64_t pointCount() const { return m_pointCount; }
    uint64_t visibleCount() const { return m_visibleCount; }
    // The lowest and highest value from start to end; lowest > highest
    // while there is none.
    double lowestVisible() const { return m_lowest; }
    double highestVisible() const { return m_highest; }

private:
    struct Column {
        int64_t index { 0 };
        Point first;
        Point last;
        Point lowest;
        Point highest;
    };

    void flush() const;

    double m_start { 0 };
    double m_end { 1 };
    int m_columns { 1 };
    double m_columnsPerSecond { 1 };
    mutable std::vector<Run> m_runs;
    mutable Column m_pending;
    mutable bool m_hasPending { false };
    mutable bool m_breakPending { true };
    uint64_t m_pointCount { 0 };
    uint64_t m_visibleCount { 0 };
    double m_lowest { std::numeric_limits<double>::infinity() };
    double m_highest { -std::numeric_limits<double>::infinity() };
};

} // namespace Charts
