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
    if (!m_chart) {
        setNeedsDisplay(true);
        return;
    }
    auto chart = makeChart(m_chart->columns());
    if (!chart) {
        m_chart.reset();
        m_picture.clear();
        forgetPixels();
        setNeedsDisplay(true);
        return;
    }
    auto picture = pictureOf(*chart);
    if (picture == m_picture)
        return;
    m_chart = std::move(chart);
    m_picture = std::move(picture);
    forgetPixels();
    setNeedsDisplay(true);
}

Rect ChargeHistoryView::plotRect() const
{
    return Charts::ChartPainter::plotRect(bounds(), Charts::ChartKind::Charge, style);
}

int ChargeHistoryView::columnsFor(Rect const& plot, float scale) const
{
    return std::max(1, int(std::lround(plot.width() * scale)));
}

double ChargeHistoryView::endFor(int columns) const
{
    if (!m_history || m_history->span() <= 0)
        return 0;
    double column = m_history->span() / columns;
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

std::vector<int64_t> ChargeHistoryView::pictureOf(Charts::ChartData const& chart)
{
    // A run's points by column and value, a mark between runs, then the
    // spans on mains by their columns.
    constexpr int64_t mark = std::numeric_limits<int64_t>::min();
    auto const& values = chart.values();
    std::vector<int64_t> picture;
    for (auto const& run : values.runs()) {
        for (auto const& point : run) {
            picture.push_back(values.columnOf(point.time));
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
    auto* cairo = context->cairo();
    double deviceX = 1;
    double deviceY = 0;
    cairo_user_to_device_distance(cairo, &deviceX, &deviceY);
    m_scale = float(std::max(1.0, std::hypot(deviceX, deviceY)));
    int columns = columnsFor(plot, m_scale);
    if (!m_chart || m_chart->columns() != columns) {
        m_chart = makeChart(columns);
        m_picture = m_chart ? pictureOf(*m_chart) : std::vector<int64_t> {};
        forgetPixels();
    }
    // Drawn once into device pixels of its own and painted from there until
    // the chart or the way the view lies on the device changes: a redraw of
    // the HUD (a hover, the grip) costs one copy of the graph's pixels.
    // Translucent pixels painted over the panel give what drawing over it
    // gives, as painting over is associative. Where the view does not lie on
    // whole device pixels, it is drawn directly.
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    auto box = bounds();
    double left = box.minX();
    double top = box.maxY();
    cairo_user_to_device(cairo, &left, &top);
    double width = box.width() * matrix.xx;
    double height = -box.height() * matrix.yy;
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-3; };
    bool aligned = matrix.xy == 0 && matrix.yx == 0 && matrix.xx > 0 && matrix.yy < 0 && whole(left)
        && whole(top) && whole(width) && whole(height) && width * height <= maximumCachedPixels;
    if (!aligned) {
        drawGraph();
        return;
    }
    if (!context->graphicsPort().takePixelsFor(box))
        return;
    int pixelsWide = int(std::lround(width));
    int pixelsHigh = int(std::lround(height));
    if (!m_cache || m_cache->xx != matrix.xx || m_cache->yy != matrix.yy || m_cache->width != pixelsWide
        || m_cache->height != pixelsHigh) {
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
        auto* own = cairo_create(surface);
        cairo_surface_destroy(surface);
        // The view's space on the cache's pixels as on the device's.
        cairo_matrix_t placed = matrix;
        placed.x0 = -box.minX() * matrix.xx;
        placed.y0 = -box.maxY() * matrix.yy;
        cairo_set_matrix(own, &placed);
        m_cache = Cache { std::unique_ptr<cairo_t, void (*)(cairo_t*)>(own, cairo_destroy), matrix.xx,
            matrix.yy, pixelsWide, pixelsHigh };
    }
    if (!m_cache->drawn) {
        auto* own = m_cache->context.get();
        cairo_save(own);
        cairo_set_operator(own, CAIRO_OPERATOR_CLEAR);
        cairo_paint(own);
        cairo_restore(own);
        GraphicsContext cacheContext(own);
        cacheContext.setDrawingBudget(context->drawingBudget());
        GraphicsContext::ScopedCurrent current(cacheContext);
        drawGraph();
        m_cache->drawn = true;
    }
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    cairo_set_source_surface(
        cairo, cairo_get_target(m_cache->context.get()), std::round(left), std::round(top));
    cairo_paint(cairo);
    cairo_restore(cairo);
}

void ChargeHistoryView::forgetPixels()
{
    // The surface is kept for the next drawing of the same size.
    if (m_cache)
        m_cache->drawn = false;
}

void ChargeHistoryView::drawGraph() const
{
    // The plot's ground, a shade lighter than the panel, shows its extent
    // while little is recorded.
    Color::colorWithCalibratedWhite(1, 0.06f)->setFill();
    BezierPath::bezierPathWithRect(plotRect())->fill();
    if (m_chart)
        Charts::ChartPainter(*m_chart, Charts::Theme::dark(), style).draw(bounds());
}
