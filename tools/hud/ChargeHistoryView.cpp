#include "ChargeHistoryView.h"
#include <charts/ChartPainter.h>
#include <charts/Theme.h>
#include <cmath>
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>

using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ChargeHistoryView, "QuorvelChargeHistoryView", Allocated)

namespace {

constexpr auto style = Charts::ChartPainter::Style::Compact;

} // namespace

void ChargeHistoryView::setHistory(std::unique_ptr<ChargeHistory> history)
{
    m_history = std::move(history);
    historyDidChange();
}

void ChargeHistoryView::historyDidChange()
{
    setNeedsDisplay(true);
}

Rect ChargeHistoryView::plotRect() const
{
    return Charts::ChartPainter::plotRect(bounds(), Charts::ChartKind::Charge, style);
}

Charts::ChartData const* ChargeHistoryView::chartFor(Rect const& plot, float scale)
{
    if (!m_history || m_history->span() <= 0)
        return nullptr;
    int columns = std::max(1, int(std::lround(plot.width() * scale)));
    double end = m_history->latest();
    if (!m_chart || m_chartVersion != m_history->version() || m_chart->columns() != columns
        || m_chart->end() != end) {
        m_chart.emplace(Charts::ChartKind::Charge, end - m_history->span(), end, columns);
        m_history->fill(*m_chart);
        m_chartVersion = m_history->version();
    }
    return &*m_chart;
}

void ChargeHistoryView::drawRect(Rect const&)
{
    auto* context = GraphicsContext::currentContext();
    auto plot = plotRect();
    if (!context || plot.isEmpty())
        return;
    // The plot's ground, a shade lighter than the panel, shows its extent
    // while little is recorded.
    Color::colorWithCalibratedWhite(1, 0.06f)->setFill();
    BezierPath::bezierPathWithRect(plot)->fill();
    double deviceX = 1;
    double deviceY = 0;
    cairo_user_to_device_distance(context->cairo(), &deviceX, &deviceY);
    float scale = float(std::max(1.0, std::hypot(deviceX, deviceY)));
    if (auto const* chart = chartFor(plot, scale))
        Charts::ChartPainter(*chart, Charts::Theme::dark(), style).draw(bounds());
}
