/*
 * Draws a chart into the current graphics context: background, time spans, grid and lines, and in
 * the full style also axes, labels, title and legend. The constructor derives the value axes from
 * the data, so the data should be complete before a painter is made. draw finds the plot
 * rectangle, gathers everything inside it in a PlotPicture and draws that, then puts the text and
 * frame around it directly. Lines, spans, grid and labels all get their positions from pointIn,
 * which keeps them aligned. Coordinates have y pointing upward.
 */
#include "ChartPainter.h"
#include "TimeAxis.h"
#include <algorithm>
#include <cmath>
#include <platform/gfx/AttributedString.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/GraphicsContext.h>
#include <span>
#include <string>
#include <vector>

using namespace Gfx;

namespace Charts {

namespace {

struct Margins {
    float left { 0 };
    float right { 0 };
    float top { 0 };
    float bottom { 0 };
};

constexpr float titleSize = 15;
constexpr float labelSize = 11;
constexpr float lineWidth = 1.5f;
// Time labels this far apart at least.
constexpr double timeLabelSpacing = 84;

// Puts a line's points into paths, one pixel column at a time. In pixels,
// the points of one column of a run lie less than a pixel apart across and
// often far apart up and down: where the line turns within the column, the
// polyline through them covers what a band of the line's width over their
// extent covers (to within half a pixel across), and a band is a rectangle
// that cairo fills at once where stroking the zigzag would scan it edge by
// edge. So is a column steeper than `steep`, where a band is a piece of
// the line; a gentler slope drawn as bands would show steps.
struct ColumnPainter {
    // Collects the parts to be stroked, while bands collects rectangles to be filled; the caller
    // adds both in one colour, so they read as one line.
    BezierPath& line;
    BezierPath& bands;
    float width { 1 };
    float steep { 0 };
    // Set for raster pictures; otherwise each column is kept as plain line segments.
    bool mayBand { false };

    void add(std::span<Point const> column, bool startsRun) const
    {
        if (column.empty())
            return;
        // Finds the column's lowest and highest points and whether it goes both up and down on the
        // way, which tells a zigzag from a plain slope.
        Point low = column.front();
        Point high = low;
        bool rises = false;
        bool falls = false;
        for (size_t i = 0; i < column.size(); ++i) {
            auto const& at = column[i];
            if (at.y < low.y)
                low = at;
            if (at.y > high.y)
                high = at;
            if (i > 0) {
                rises = rises || at.y > column[i - 1].y;
                falls = falls || at.y < column[i - 1].y;
            }
        }
        // Within a run, the first point of a column is joined to the last point of the column
        // before; a new run starts afresh, leaving a gap.
        if (startsRun)
            line.moveToPoint(column.front());
        else
            line.lineToPoint(column.front());
        float extent = high.y - low.y;
        // With a width of 1.5, a zigzag from y 10 to 14 has an extent of 4, above 3, and becomes a
        // band. A steady rise of 4 stays a line unless it exceeds steep.
        if (mayBand && ((rises && falls && extent > 2 * width) || extent > steep)) {
            // As wide as the line, where the stroke from the lowest point to
            // the highest passes halfway; the line jumps to the column's last
            // point.
            float middle = (low.x + high.x) / 2;
            // Half a width is added at both ends, as a round stroke would reach: for y 10 to 14
            // and width 1.5 the band runs from 9.25 to 14.75.
            bands.appendBezierPathWithRect({ middle - width / 2, low.y - width / 2, width, extent + width });
            line.moveToPoint(column.back());
            return;
        }
        for (size_t i = 1; i < column.size(); ++i)
            line.lineToPoint(column[i]);
    }
};

Margins marginsFor(ChartKind kind, ChartPainter::Style style)
{
    if (style == ChartPainter::Style::Compact)
        return { 1, 1, 1, 1 };
    // In the order left, right, top, bottom. Health needs more room on the right for the labels of
    // its cycle axis; the top holds title, subtitle and unit.
    return { 58, kind == ChartKind::Health ? 58.0f : 22.0f, 58, 30 };
}

ValueAxis valueAxisFor(ChartData const& data, ChartPainter::Style style)
{
    auto const& values = data.values();
    double lowest = values.lowestVisible();
    double highest = values.highestVisible();
    int count = style == ChartPainter::Style::Compact ? 2 : 5;
    switch (data.kind()) {
    case ChartKind::Charge:
        return ValueAxis::fixed(0, 100, style == ChartPainter::Style::Compact ? 50 : 20);
    case ChartKind::Power:
        // A lowest above the highest means that no value is visible, so a default range is used
        // here and for health.
        if (lowest > highest)
            return ValueAxis(0, 10, count);
        // Zero is kept in the range even if all readings lie on one side of it.
        return ValueAxis(std::min(lowest, 0.0), std::max(highest, 0.0), count);
    case ChartKind::Health:
        if (lowest > highest)
            return ValueAxis(0, 100, count);
        // The range reaches at least 100 and starts 2 below the lowest value: 87 to 96 gives 85 to
        // 100, and 101 to 103 gives 98 to 103.
        return ValueAxis(std::min(lowest, 100.0) - 2, std::max(highest, 100.0), count);
    }
    return ValueAxis(0, 1, count);
}

ValueAxis cycleAxisFor(ChartData const& data)
{
    auto const& cycles = data.cycles();
    double highest = cycles.highestVisible();
    if (data.kind() != ChartKind::Health || cycles.lowestVisible() > highest)
        return ValueAxis(0, 100, 5);
    // The floor of 1 keeps the range from being empty when the cycle counts are all 0.
    return ValueAxis(0, std::max(highest, 1.0), 5);
}

TextAttributes attributesFor(Theme const& theme, Color const& color, float size, bool bold = false)
{
    TextAttributes attributes;
    attributes.family = theme.fontFamily;
    attributes.pixelSize = size;
    attributes.bold = bold;
    // If the colour has no device RGB form, the attributes keep their default colour.
    if (auto rgb = color.colorUsingColorSpace(Color::Space::DeviceRGB)) {
        attributes.red = rgb->redComponent();
        attributes.green = rgb->greenComponent();
        attributes.blue = rgb->blueComponent();
        attributes.alpha = rgb->alphaComponent();
    }
    return attributes;
}

void fillRect(Rect const& rect, Color const& color)
{
    color.setFill();
    BezierPath::bezierPathWithRect(rect)->fill();
}

void addRect(PlotPicture& picture, Rect const& rect, std::shared_ptr<Color> const& color)
{
    BezierPath path;
    path.appendBezierPathWithRect(rect);
    picture.add(color, std::move(path), PlotPicture::Paint::Fill);
}

// A grid's line, one user-space unit wide.
void addGridLine(PlotPicture& picture, Point from, Point to, std::shared_ptr<Color> const& color)
{
    BezierPath path;
    path.moveToPoint(from);
    path.lineToPoint(to);
    path.setLineWidth(1);
    picture.add(color, std::move(path), PlotPicture::Paint::Stroke);
}

void strokeLine(Point from, Point to, Color const& color, float width)
{
    auto path = BezierPath::bezierPath();
    path->moveToPoint(from);
    path->lineToPoint(to);
    path->setLineWidth(width);
    color.setStroke();
    path->stroke();
}

// The label's text in the theme's type, its box's lower-left corner put
// where `place` says from the anchor.
enum class Align : uint8_t {
    Left,
    Centre,
    Right,
};
// Returns the text's size so that a caller can place the next item beside it. A right-aligned text
// 40 wide with its anchor at x 100 starts at 60.
Size drawText(std::string const& text, TextAttributes const& attributes, Point anchor, Align align)
{
    auto string = AttributedString::createWithString(text, attributes);
    auto size = string->size();
    float x = anchor.x;
    if (align == Align::Centre)
        x -= size.width / 2;
    else if (align == Align::Right)
        x -= size.width;
    string->drawAtPoint({ x, anchor.y });
    return size;
}

std::string unitOf(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Charge:
        return "%";
    case ChartKind::Power:
        return "W (+ discharging, \u2212 charging)";
    case ChartKind::Health:
        return "% of design capacity";
    }
    return {};
}

} // namespace

ChartPainter::ChartPainter(ChartData const& data, Theme const& theme, Style style)
    : m_data(data)
    , m_theme(theme)
    , m_style(style)
    , m_valueAxis(valueAxisFor(data, style))
    , m_cycleAxis(cycleAxisFor(data))
{ }

// Edges are rounded inward to whole units, so the plot never eats into its margins. For a full
// charge chart in bounds 400.5 by 200 at the origin, x runs from 58 to 378 and y from 30 to 142.
// With either side under 8 the result is an empty rectangle, which callers must test for.
Rect ChartPainter::plotRect(Rect const& bounds, ChartKind kind, Style style)
{
    auto margins = marginsFor(kind, style);
    float left = std::ceil(bounds.minX() + margins.left);
    float bottom = std::ceil(bounds.minY() + margins.bottom);
    float right = std::floor(bounds.maxX() - margins.right);
    float top = std::floor(bounds.maxY() - margins.top);
    if (right - left < 8 || top - bottom < 8)
        return {};
    return { left, bottom, right - left, top - bottom };
}

// Maps time linearly across the plot and the value through the chosen axis. With a plot from x 58,
// 320 wide, over 3600 seconds, a time 900 after the start falls at 138. Times outside the range
// give points outside the plot, so a line can run past its edges.
Point ChartPainter::pointIn(Rect const& plot, double time, double value, bool cycles) const
{
    auto const& axis = cycles ? m_cycleAxis : m_valueAxis;
    double x = plot.minX() + (time - m_data.start()) / (m_data.end() - m_data.start()) * plot.width();
    double y = plot.minY() + axis.fraction(value) * plot.height();
    // Far outside, cairo's fixed-point coordinates would overflow.
    auto limit = [](double v) { return float(std::clamp(v, -1e6, 1e6)); };
    return { limit(x), limit(y) };
}

void ChartPainter::draw(Rect const& bounds) const
{
    auto* context = GraphicsContext::currentContext();
    if (!context)
        return;
    auto plot = plotRect(bounds, m_data.kind(), m_style);
    GraphicsStateSaver saved;
    // Comes before the test for an empty plot, so bounds too small for a plot still get their
    // background in the full style.
    drawBackground(bounds, plot);
    if (plot.isEmpty())
        return;
    // Whether the target is an image decides if addLine may replace steep columns with bands.
    plotPicture(plot, PlotPicture::drawsIntoImage(*context)).draw();
    if (m_style == Style::Full) {
        drawAxes(bounds, plot);
        drawHeader(bounds, plot);
    }
}

PlotPicture ChartPainter::plotPicture(Rect const& plot, bool raster) const
{
    PlotPicture picture(plot, raster);
    if (plot.isEmpty())
        return picture;
    addSpans(picture);
    addGrid(picture);
    // The cycle line is added before the capacity line, and both after the spans and the grid.
    if (m_data.kind() == ChartKind::Health)
        addLine(picture, m_data.cycles(), true);
    addLine(picture, m_data.values(), false);
    return picture;
}

void ChartPainter::drawBackground(Rect const& bounds, Rect const& plot) const
{
    // The compact style paints no background, so what is already there shows through.
    if (m_style == Style::Compact)
        return;
    fillRect(bounds, *m_theme.background);
    if (!plot.isEmpty())
        fillRect(plot, *m_theme.plotBackground);
}

void ChartPainter::addSpans(PlotPicture& picture) const
{
    auto const& plot = picture.plot();
    for (auto const& span : m_data.mainsSpans().spans()) {
        // Only x is used from these points, so the value 0 is arbitrary.
        auto from = pointIn(plot, span.begin, 0);
        auto to = pointIn(plot, span.end, 0);
        // At least a hairline, so that a short time on mains shows.
        float width = std::max(to.x - from.x, 1.0f);
        addRect(picture, { from.x, plot.minY(), width, plot.height() }, m_theme.mains);
    }
    if (m_style == Style::Compact)
        return;
    // The strip along the bottom is 4 high, or less in a low plot: 3 for a plot 60 high.
    float band = std::min(4.0f, plot.height() / 20);
    for (auto const& span : m_data.sleepSpans().spans()) {
        auto from = pointIn(plot, span.begin, 0);
        auto to = pointIn(plot, span.end, 0);
        addRect(picture, { from.x, plot.minY(), std::max(to.x - from.x, 1.0f), band }, m_theme.sleep);
        // A small triangle hanging from the top marks where sleep began.
        BezierPath mark;
        mark.moveToPoint({ from.x - 4, plot.maxY() });
        mark.lineToPoint({ from.x + 4, plot.maxY() });
        mark.lineToPoint({ from.x, plot.maxY() - 7 });
        mark.closePath();
        picture.add(m_theme.sleep, std::move(mark), PlotPicture::Paint::Fill);
    }
}

void ChartPainter::addGrid(PlotPicture& picture) const
{
    auto const& plot = picture.plot();
    for (auto const& tick : m_valueAxis.ticks()) {
        // A one-unit line centred on a half coordinate fills one pixel row at scale 1 instead of
        // blurring over two: y 71.3 becomes 71.5 and covers 71 to 72.
        float y = std::round(pointIn(plot, m_data.start(), tick.value).y) + 0.5f;
        addGridLine(picture, { plot.minX(), y }, { plot.maxX(), y }, m_theme.grid);
    }
    if (m_style == Style::Compact)
        return;
    // Built with the same arguments as in drawAxes, so the vertical lines match the time labels;
    // change both together.
    TimeAxis axis(m_data.start(), m_data.end(), plot.width(), timeLabelSpacing);
    for (auto const& tick : axis.ticks()) {
        float x = std::round(pointIn(plot, tick.time, 0).x) + 0.5f;
        addGridLine(picture, { x, plot.minY() }, { x, plot.maxY() }, m_theme.grid);
    }
    // The line between discharging and charging takes the frame's colour to stand out from the
    // grid, and is needed only where the axis goes below 0.
    if (m_data.kind() == ChartKind::Power && m_valueAxis.minimum() < 0) {
        float y = pointIn(plot, m_data.start(), 0).y;
        addGridLine(picture, { plot.minX(), y }, { plot.maxX(), y }, m_theme.frame);
    }
}

void ChartPainter::addLine(PlotPicture& picture, ColumnReduction const& line, bool cycles) const
{
    auto const& plot = picture.plot();
    auto const& color = cycles ? m_theme.secondLine : m_theme.line;
    // Few points (a health history) are shown one by one as well.
    bool dots = m_data.kind() == ChartKind::Health && line.pointCount() <= uint64_t(plot.width() / 6);
    float width = m_style == Style::Compact ? 1.25f : lineWidth;
    BezierPath path;
    path.setLineWidth(width);
    BezierPath bands;
    BezierPath marks;
    // The steep limit is 64 times a column's width: a plot 320 wide with 640 columns has columns
    // of 0.5, so a column extending over more than 32 becomes a band.
    ColumnPainter painter { path, bands, width, 64 * plot.width() / float(line.columns()),
        picture.isRaster() };
    std::vector<Point> column;
    for (auto const& run : line.runs()) {
        // A run of one point gives the path a move and no segment, which strokes nothing, so it
        // needs a dot to be seen.
        if (run.size() == 1 || dots) {
            for (auto const& point : run) {
                auto at = pointIn(plot, point.time, point.value, cycles);
                marks.appendBezierPathWithOvalInRect({ at.x - 2.25f, at.y - 2.25f, 4.5f, 4.5f });
            }
        }
        bool startsRun = true;
        int64_t current = 0;
        for (auto const& point : run) {
            auto index = line.columnOf(point.time);
            // Points gather until the column index changes, then the finished column is handed
            // over. The test for empty makes the starting value of current harmless at a run's
            // first point.
            if (!column.empty() && index != current) {
                painter.add(column, startsRun);
                startsRun = false;
                column.clear();
            }
            current = index;
            column.push_back(pointIn(plot, point.time, point.value, cycles));
        }
        // The loop hands over a column only when the next begins, so the run's last one is added
        // here. For a run within a single column startsRun is still true.
        painter.add(column, startsRun);
        column.clear();
    }
    picture.add(color, std::move(path), PlotPicture::Paint::RoundStroke);
    picture.add(color, std::move(bands), PlotPicture::Paint::Fill);
    picture.add(color, std::move(marks), PlotPicture::Paint::Fill);
}

void ChartPainter::drawAxes(Rect const& bounds, Rect const& plot) const
{
    // Grown by half a unit, the one-unit frame lies just outside the plot and covers none of it.
    auto path = BezierPath::bezierPathWithRect(plot.insetBy(-0.5f, -0.5f));
    path->setLineWidth(1);
    m_theme.frame->setStroke();
    path->stroke();

    auto labels = attributesFor(m_theme, *m_theme.secondaryText, labelSize);
    for (auto const& tick : m_valueAxis.ticks()) {
        auto y = pointIn(plot, m_data.start(), tick.value).y;
        // Measured first so that the label can be centred on its tick's height.
        auto size = AttributedString::createWithString(tick.label, labels)->size();
        drawText(tick.label, labels, { plot.minX() - 6, y - size.height / 2 }, Align::Right);
    }
    auto unitAttributes = attributesFor(m_theme, *m_theme.secondaryText, labelSize);
    drawText(unitOf(m_data.kind()), unitAttributes, { plot.minX(), plot.maxY() + 4 }, Align::Left);
    if (m_data.kind() == ChartKind::Health) {
        // The cycle labels use the second line's colour, which shows the axis that line belongs
        // to.
        auto cycleLabels = attributesFor(m_theme, *m_theme.secondLine, labelSize);
        for (auto const& tick : m_cycleAxis.ticks()) {
            auto y = pointIn(plot, m_data.start(), tick.value, true).y;
            auto size = AttributedString::createWithString(tick.label, cycleLabels)->size();
            drawText(tick.label, cycleLabels, { plot.maxX() + 6, y - size.height / 2 }, Align::Left);
        }
        drawText("cycles", cycleLabels, { plot.maxX(), plot.maxY() + 4 }, Align::Right);
    }

    TimeAxis axis(m_data.start(), m_data.end(), plot.width(), timeLabelSpacing);
    // Minus infinity lets the first label pass the distance test.
    float lastRight = -INFINITY;
    for (auto const& tick : axis.ticks()) {
        float x = pointIn(plot, tick.time, 0).x;
        auto string = AttributedString::createWithString(tick.label, labels);
        auto size = string->size();
        // Labels stay inside the picture and apart from each other.
        float left = std::clamp(x - size.width / 2, bounds.minX() + 2, bounds.maxX() - 2 - size.width);
        // If the last label ended at 140, the next must start at 146 or later. A skipped label
        // loses its tick mark too, though its grid line remains.
        if (left < lastRight + 6)
            continue;
        string->drawAtPoint({ left, plot.minY() - 6 - size.height });
        lastRight = left + size.width;
        // Rounded as in addGrid, so the tick mark continues the grid line below the plot.
        strokeLine({ std::round(x) + 0.5f, plot.minY() }, { std::round(x) + 0.5f, plot.minY() - 4 },
            *m_theme.frame, 1);
    }
}

void ChartPainter::drawHeader(Rect const& bounds, Rect const& plot) const
{
    auto title = attributesFor(m_theme, *m_theme.text, titleSize, true);
    auto titleBox = AttributedString::createWithString(m_data.title(), title)->size();
    // The header is stacked downward from the top of the bounds using measured heights, so other
    // fonts shift the subtitle and legend with it.
    float titleY = bounds.maxY() - 8 - titleBox.height;
    drawText(m_data.title(), title, { plot.minX(), titleY }, Align::Left);
    auto subtitle = attributesFor(m_theme, *m_theme.secondaryText, labelSize);
    auto subtitleSize = AttributedString::createWithString(m_data.subtitle(), subtitle)->size();
    float subtitleY = titleY - 2 - subtitleSize.height;
    drawText(m_data.subtitle(), subtitle, { plot.minX(), subtitleY }, Align::Left);

    // The legend, right-aligned on the subtitle's line: a swatch and a word
    // for each thing that is drawn.
    struct Item {
        // Borrowed from the theme for the length of this call.
        Color const* color;
        std::string text;
        bool mark;
    };
    std::vector<Item> items;
    // Only health has two lines to tell apart, so the other kinds list no line here.
    if (m_data.kind() == ChartKind::Health) {
        items.push_back({ m_theme.line.get(), "capacity", false });
        items.push_back({ m_theme.secondLine.get(), "cycles", false });
    }
    if (!m_data.mainsSpans().isEmpty())
        items.push_back({ m_theme.mains.get(), "on mains", false });
    if (!m_data.sleepSpans().isEmpty())
        items.push_back({ m_theme.sleep.get(), "asleep", true });
    float right = plot.maxX();
    // Laid out from the right edge inward, hence the reverse order: on the picture the items read
    // left to right as listed.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        auto size = drawText(it->text, subtitle, { right, subtitleY }, Align::Right);
        // From right 378, a word 40 wide moves right to 333; the swatch fills 321 to 333, and the
        // next item ends at 307, leaving a gap of 14.
        right -= size.width + 5;
        float middle = subtitleY + size.height / 2;
        // Sleep gets a small triangle pointing down, like the marks addSpans hangs from the plot's
        // top, centred in the space a swatch would take.
        if (it->mark) {
            auto mark = BezierPath::bezierPath();
            mark->moveToPoint({ right - 10, middle + 4 });
            mark->lineToPoint({ right - 2, middle + 4 });
            mark->lineToPoint({ right - 6, middle - 3 });
            mark->closePath();
            it->color->setFill();
            mark->fill();
        } else {
            fillRect({ right - 12, middle - 5, 12, 10 }, *it->color);
        }
        right -= 12 + 14;
    }
}

} // namespace Charts
