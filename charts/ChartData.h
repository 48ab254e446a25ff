#pragma once

#include "ColumnReduction.h"
#include "SpanList.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Charts {

enum class ChartKind : uint8_t {
    // Charge in percent over time.
    Charge,
    // Watts out of the battery (positive, discharging) and into it
    // (negative, charging) over time.
    Power,
    // Maximum capacity in percent of the design capacity over the battery's
    // life, with the cycle count on a second axis.
    Health,
};

// What one chart shows, gathered before it is drawn: the span of time its
// plot covers, its values reduced to the plot's pixel columns (and, for
// health, the cycle counts), the stretches on mains power and asleep, and
// its title. Filled by a HistoryReader (or by hand), drawn by a
// ChartPainter. Its memory grows with the columns and the breaks of its
// lines, not with the readings added. Used on one thread.
class ChartData {
public:
    // A plot of `columns` pixel columns from `start` to `end` (seconds
    // since the reference date).
    ChartData(ChartKind, double start, double end, int columns);

    ChartKind kind() const { return m_kind; }
    double start() const { return m_values.start(); }
    double end() const { return m_values.end(); }
    int columns() const { return m_values.columns(); }

    ColumnReduction& values() { return m_values; }
    ColumnReduction const& values() const { return m_values; }
    // Health only: the cycle count.
    ColumnReduction& cycles() { return m_cycles; }
    ColumnReduction const& cycles() const { return m_cycles; }
    SpanList& mainsSpans() { return m_mains; }
    SpanList const& mainsSpans() const { return m_mains; }
    // Sleep to wake; a sleep without a wake is a moment.
    SpanList& sleepSpans() { return m_sleep; }
    SpanList const& sleepSpans() const { return m_sleep; }

    std::string const& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    std::string const& subtitle() const { return m_subtitle; }
    void setSubtitle(std::string subtitle) { m_subtitle = std::move(subtitle); }

    // Whether no value lies from start to end.
    bool isEmpty() const { return m_values.visibleCount() == 0; }

    // "charge", "power", "health", and back.
    static std::string_view nameOf(ChartKind);
    static std::optional<ChartKind> kindNamed(std::string_view);

private:
    ChartKind m_kind { ChartKind::Charge };
    ColumnReduction m_values;
    ColumnReduction m_cycles;
    SpanList m_mains;
    SpanList m_sleep;
    std::string m_title;
    std::string m_subtitle;
};

} // namespace Charts
