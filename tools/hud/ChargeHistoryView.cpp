/*
 * Draws a battery's recent charge as a compact chart, doing the costly work only when the picture
 * would differ. New history passes through a chart cut into one column per device pixel, then a
 * fingerprint of that chart, then a plot picture kept between draws. The first draw makes the
 * chart, since the column count depends on the context's scale; later history changes reuse that
 * count.
 */
#include "ChargeHistoryView.h"
#include <charts/ChartPainter.h>
#include <charts/Theme.h>
#include <cmath>
#include <limits>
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
    if (m_chart) {
        auto chart = makeChart(m_chart->columns());
        auto fingerprint = chart ? fingerprintOf(*chart) : std::vector<int64_t> {};
        // An equal fingerprint means the same picture, so the old chart and plot picture stay and
        // no redraw is asked for.
        if (chart && fingerprint == m_fingerprint)
            return;
        setChart(std::move(chart), std::move(fingerprint));
    }
    setNeedsDisplay(true);
}

// Chart, fingerprint and picture change together here; a picture left over would show the former
// chart.
void ChargeHistoryView::setChart(std::optional<Charts::ChartData> chart, std::vector<int64_t> fingerprint)
{
    m_chart = std::move(chart);
    m_fingerprint = std::move(fingerprint);
    m_plotPicture.reset();
}

Rect ChargeHistoryView::plotRect() const
{
    return Charts::ChartPainter::plotRect(bounds(), Charts::ChartKind::Charge, style);
}

int ChargeHistoryView::columnsFor(Rect const& plot, float scale) const
{
    // At least one column, as endFor() divides by the count.
    return std::max(1, int(std::lround(plot.width() * scale)));
}

double ChargeHistoryView::endFor(int columns) const
{
    if (!m_history || m_history->span() <= 0)
        return 0;
    double column = m_history->span() / columns;
    // Rounding up to a whole column keeps the edges still between readings: a span of 10800 s in
    // 200 columns gives 54 s each, so latest times of 1000 and 1020 both end at 1026.
    return std::ceil(m_history->latest() / column) * column;
}

std::optional<Charts::ChartData> ChargeHistoryView::makeChart(int columns) const
{
    if (!m_history || m_history->span() <= 0)
        return std::nullopt;
    double end = endFor(columns);
    std::optional<Charts::ChartData> chart;
    chart.emplace(Charts::ChartKind::Charge, end - m_history->span(), end, columns);
    m_history->fill(*chart);
    return chart;
}

std::vector<int64_t> ChargeHistoryView::fingerprintOf(Charts::ChartData const& chart)
{
    // A run's points by column and value, a mark between runs, then the
    // spans on mains by their columns.
    constexpr int64_t mark = std::numeric_limits<int64_t>::min();
    auto const& values = chart.values();
    std::vector<int64_t> picture;
    for (auto const& run : values.runs()) {
        for (auto const& point : run) {
            picture.push_back(values.columnOf(point.time));
            // Values count in eighths, so smaller changes can go unseen: 50 and 50.05 both give
            // 400.
            picture.push_back(std::llround(point.value * 8));
        }
        picture.push_back(mark);
    }
    picture.push_back(mark);
    for (auto const& span : chart.mainsSpans().spans()) {
        picture.push_back(values.columnOf(span.begin));
        picture.push_back(values.columnOf(span.end));
    }
    return picture;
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
    float scale = float(std::max(1.0, context->graphicsPort().deviceScale()));
    int columns = columnsFor(plot, scale);
    // A resize or a screen of another scale changes the column count, which needs the history
    // sorted anew.
    if (!m_chart || m_chart->columns() != columns) {
        auto chart = makeChart(columns);
        auto fingerprint = chart ? fingerprintOf(*chart) : std::vector<int64_t> {};
        setChart(std::move(chart), std::move(fingerprint));
    }
    if (!m_chart)
        return;
    bool raster = Charts::PlotPicture::drawsIntoImage(*context);
    // The picture holds for one plot rectangle and one kind of target, image or not.
    if (!m_plotPicture || m_plotPicture->plot() != plot || m_plotPicture->isRaster() != raster) {
        Charts::ChartPainter painter(*m_chart, Charts::Theme::dark(), style);
        m_plotPicture = painter.plotPicture(plot, raster);
    }
    m_plotPicture->draw();
}
