#pragma once

#include "ChargeHistory.h"
#include <charts/ChartData.h>
#include <charts/PlotPicture.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/gui/View.h>
#include <vector>

// A small graph of a battery's charge over the last hours, under its charge
// bar in the HUD: the charge's line, time on mains shaded and gaps left
// empty, in the compact style of the charts on the HUD's dark panel, from
// the right edge back over the history's span. The right edge is the
// latest reading's time moved on to the next whole device pixel column, so
// that readings within one column draw the same picture. The view owns the
// history; whoever adds to it calls historyDidChange(), which marks the
// view for drawing only when what it shows changes at the resolution of its
// pixels (a reading of an unchanged charge most often does not): an idle
// HUD draws nothing. The chart's data and its picture's paths are made on
// such changes and when the view's size or scale changes, not on every
// redraw. Main thread.
class ChargeHistoryView : public GUI::View {
    QUORVEL_CLASS(ChargeHistoryView, GUI::View)

public:
    // Below this height the graph cannot be read.
    static constexpr float minimumHeight = 16;

    void drawRect(Gfx::Rect const&) override;
    // Clicks and drags go to the HUD below, as over its text.
    GUI::View* hitTest(Gfx::Point) override { return nullptr; }

    void setHistory(std::unique_ptr<ChargeHistory>);
    ChargeHistory* history() const { return m_history.get(); }
    void historyDidChange();

    // Where the plot lies in the bounds.
    Gfx::Rect plotRect() const;

private:
    // The time of the right edge for a plot of `columns` device columns.
    double endFor(int columns) const;
    int columnsFor(Gfx::Rect const& plot, float scale) const;
    std::optional<Charts::ChartData> makeChart(int columns) const;
    // What a chart shows, to the device column and a fraction of a percent:
    // two charts of one fingerprint draw the same pixels.
    static std::vector<int64_t> fingerprintOf(Charts::ChartData const&);
    // The chart drawn from now on, with its fingerprint; its picture is
    // made when it is next drawn.
    void setChart(std::optional<Charts::ChartData>, std::vector<int64_t> fingerprint);

    std::unique_ptr<ChargeHistory> m_history;
    std::optional<Charts::ChartData> m_chart;
    std::vector<int64_t> m_fingerprint;
    // The chart's plot as drawn last; dropped when the chart changes.
    std::optional<Charts::PlotPicture> m_plotPicture;
};
