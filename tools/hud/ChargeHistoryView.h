#pragma once

#include "ChargeHistory.h"
#include <charts/ChartData.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/gui/View.h>

// A small graph of a battery's charge over the last hours, under its charge
// bar in the HUD: the charge's line, time on mains shaded and gaps left
// empty, in the compact style of the charts on the HUD's dark panel, from
// the right edge (the latest reading) back over the history's span. The
// view owns the history; whoever adds to it calls historyDidChange(),
// which marks the view for drawing. The chart's data is made again only
// when the history or the view's width changed, not on every redraw. Main
// thread.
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
    Charts::ChartData const* chartFor(Gfx::Rect const& plot, float scale);

    std::unique_ptr<ChargeHistory> m_history;
    std::optional<Charts::ChartData> m_chart;
    uint64_t m_chartVersion { 0 };
};
