/*
 * Records drawing commands in an element list and replays that list into cairo when the path is
 * filled, stroked or made the clip. Rectangles, ovals and arcs are built from the same moves,
 * lines, curves and closes, which keep the current point and subpath start in step with the list.
 * The first stored element is a move, because a line or curve on an empty path adds one and a
 * close there is ignored. The bounds methods walk the same list and need no context.
 */
#include "BezierPath.h"
#include "GraphicsContext.h"
#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>
#include <numbers>

namespace Gfx {

namespace {

// Atomic because one value serves paths on different threads. A path whose own width is 0 looks it
// up at each use, so a change also reaches paths built earlier.
std::atomic<float> s_defaultLineWidth { 1.0f };

} // namespace

std::shared_ptr<BezierPath> BezierPath::bezierPath()
{
    return std::make_shared<BezierPath>();
}

std::shared_ptr<BezierPath> BezierPath::bezierPathWithRect(Rect const& rect)
{
    auto path = bezierPath();
    path->appendBezierPathWithRect(rect);
    return path;
}

std::shared_ptr<BezierPath> BezierPath::bezierPathWithOvalInRect(Rect const& rect)
{
    auto path = bezierPath();
    path->appendBezierPathWithOvalInRect(rect);
    return path;
}

float BezierPath::defaultLineWidth()
{
    return s_defaultLineWidth.load();
}

void BezierPath::setDefaultLineWidth(float width)
{
    s_defaultLineWidth.store(width);
}

void BezierPath::strokeLineFromPoint(Point from, Point to)
{
    BezierPath path;
    path.moveToPoint(from);
    path.lineToPoint(to);
    path.stroke();
}

void BezierPath::fillRect(Rect const& rect)
{
    bezierPathWithRect(rect)->fill();
}

void BezierPath::strokeRect(Rect const& rect)
{
    bezierPathWithRect(rect)->stroke();
}

void BezierPath::moveToPoint(Point point)
{
    m_elements.push_back({ ElementType::MoveTo, { point } });
    m_currentPoint = point;
    m_subpathStart = point;
}

void BezierPath::lineToPoint(Point point)
{
    if (!m_currentPoint) {
        moveToPoint(point);
        return;
    }
    m_elements.push_back({ ElementType::LineTo, { point } });
    m_currentPoint = point;
}

// The end comes first in the arguments but last in the stored points, the order cairo_curve_to
// takes. Without a current point the curve starts at control1.
void BezierPath::curveToPoint(Point end, Point control1, Point control2)
{
    if (!m_currentPoint)
        moveToPoint(control1);
    m_elements.push_back({ ElementType::CurveTo, { control1, control2, end } });
    m_currentPoint = end;
}

void BezierPath::closePath()
{
    if (!m_currentPoint)
        return;
    m_elements.push_back({ ElementType::ClosePath, {} });
    // After a close, the current point is the start of the closed subpath.
    m_currentPoint = m_subpathStart;
}

// Runs counter-clockwise in y-up coordinates when the size is positive, as the oval does. Under
// the non-zero rule a rectangle inside an oval therefore cuts no hole; even-odd does. The fourth
// side comes from closePath, which also joins the last corner.
void BezierPath::appendBezierPathWithRect(Rect const& rect)
{
    moveToPoint({ rect.minX(), rect.minY() });
    lineToPoint({ rect.maxX(), rect.minY() });
    lineToPoint({ rect.maxX(), rect.maxY() });
    lineToPoint({ rect.minX(), rect.maxY() });
    closePath();
}

void BezierPath::appendBezierPathWithOvalInRect(Rect const& rect)
{
    float rx = rect.width() / 2;
    float ry = rect.height() / 2;
    float cx = rect.midX();
    float cy = rect.midY();
    // The quarter-circle curve, scaled into the rectangle.
    float k = 0.5522847498f;
    moveToPoint({ cx + rx, cy });
    curveToPoint({ cx, cy + ry }, { cx + rx, cy + k * ry }, { cx + k * rx, cy + ry });
    curveToPoint({ cx - rx, cy }, { cx - k * rx, cy + ry }, { cx - rx, cy + k * ry });
    curveToPoint({ cx, cy - ry }, { cx - rx, cy - k * ry }, { cx - k * rx, cy - ry });
    curveToPoint({ cx + rx, cy }, { cx + k * rx, cy - ry }, { cx + rx, cy - k * ry });
    closePath();
}

void BezierPath::appendBezierPathWithArcWithCenter(
    Point center, float radius, float startAngle, float endAngle, Direction direction)
{
    double start = startAngle;
    double end = endAngle;
    // Bring the end within one turn past the start, in the sweep's direction.
    if (direction == Direction::CounterClockwise) {
        // From 360 to 90 the end becomes 450, a sweep of 90. A difference of exactly 360 is left
        // alone, so 0 to 360 is a full circle, and 0 to 720 is cut to the same.
        while (end < start)
            end += 360;
        while (end - start > 360)
            end -= 360;
    } else {
        // Clockwise sweeps come out as zero or negative: from 0 to 90 the end becomes -270, three
        // quarters of a turn.
        while (end > start)
            end -= 360;
        while (start - end > 360)
            end += 360;
    }
    auto pointAt = [&](double degrees) {
        double radians = degrees * std::numbers::pi / 180;
        return Point { float(center.x + radius * std::cos(radians)),
            float(center.y + radius * std::sin(radians)) };
    };
    Point first = pointAt(start);
    if (m_currentPoint)
        lineToPoint(first);
    else
        moveToPoint(first);

    double sweep = end - start;
    // A sweep of 90 gives one piece, 100 gives two of 50. The small subtraction keeps a rounding
    // error just above a multiple of 90 from adding a piece, and a zero sweep still gets one
    // curve.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / 90.0 - 1e-9)));
    double step = sweep / pieces;
    for (int i = 0; i < pieces; ++i) {
        double a0 = (start + step * i) * std::numbers::pi / 180;
        double a1 = (start + step * (i + 1)) * std::numbers::pi / 180;
        // The control distance of a cubic that follows a circular arc.
        double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4);
        // One piece's end and the next one's start come from the same expression, so the pieces
        // meet exactly.
        Point p0 = pointAt(start + step * i);
        Point p3 = pointAt(start + step * (i + 1));
        // The controls lie along the tangents at both ends. In a clockwise sweep k is negative,
        // which turns the tangents round without a separate case. For a quarter turn k is about
        // 0.5523, as in the oval.
        Point c1 { float(p0.x - k * radius * std::sin(a0)), float(p0.y + k * radius * std::cos(a0)) };
        Point c2 { float(p3.x + k * radius * std::sin(a1)), float(p3.y - k * radius * std::cos(a1)) };
        curveToPoint(p3, c1, c2);
    }
}

// Replays the elements through the building methods, which keeps the current point and subpath
// start right for later calls. The other path's line width and winding rule are not taken over.
void BezierPath::appendBezierPath(BezierPath const& other)
{
    for (auto const& element : other.m_elements) {
        switch (element.type) {
        case ElementType::MoveTo:
            moveToPoint(element.points[0]);
            break;
        case ElementType::LineTo:
            lineToPoint(element.points[0]);
            break;
        case ElementType::CurveTo:
            curveToPoint(element.points[2], element.points[0], element.points[1]);
            break;
        case ElementType::ClosePath:
            closePath();
            break;
        }
    }
}

// If the current point were kept, the next lineToPoint would store a line with no move before it.
// Line width and winding rule stay as they are.
void BezierPath::removeAllPoints()
{
    m_elements.clear();
    m_currentPoint.reset();
    m_subpathStart.reset();
}

namespace {

// Grows a box around points. The inverted infinities let the first point set all four sides, and
// minX still above maxX means that none was added.
struct Extent {
    float minX { INFINITY };
    float minY { INFINITY };
    float maxX { -INFINITY };
    float maxY { -INFINITY };

    void add(Point p)
    {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    Rect rect() const
    {
        if (minX > maxX)
            return {};
        return { minX, minY, maxX - minX, maxY - minY };
    }
};

// The parameters in (0, 1) where one coordinate of a cubic has a turning point.
void addExtremes(double p0, double p1, double p2, double p3, double* roots, int& count)
{
    // The derivative is a quadratic a t² + b t + c.
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    auto add = [&](double t) {
        if (t > 0 && t < 1)
            roots[count++] = t;
    };
    // Without a square term the derivative is linear. Values 0, 1, 1, 0 give a = 0, b = -2, c = 1
    // and so t = 0.5, where the cubic reaches 0.75 and not the 1 of its controls.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12)
            add(-c / b);
        return;
    }
    double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return;
    double root = std::sqrt(discriminant);
    add((-b + root) / (2 * a));
    add((-b - root) / (2 * a));
}

Point pointOnCubic(Point p0, Point p1, Point p2, Point p3, double t)
{
    double u = 1 - t;
    double a = u * u * u;
    double b = 3 * u * u * t;
    double c = 3 * u * t * t;
    double d = t * t * t;
    return { float(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
        float(a * p0.y + b * p1.y + c * p2.y + d * p3.y) };
}

} // namespace

Rect BezierPath::bounds() const
{
    Extent extent;
    Point current;
    for (auto const& element : m_elements) {
        switch (element.type) {
        case ElementType::MoveTo:
        case ElementType::LineTo:
            current = element.points[0];
            extent.add(current);
            break;
        case ElementType::CurveTo: {
            auto const& [c1, c2, end] = element.points;
            extent.add(end);
            // Each coordinate has at most two turning points, and count runs on through both
            // calls.
            double roots[4];
            int count = 0;
            addExtremes(current.x, c1.x, c2.x, end.x, roots, count);
            addExtremes(current.y, c1.y, c2.y, end.y, roots, count);
            for (int i = 0; i < count; ++i)
                extent.add(pointOnCubic(current, c1, c2, end, roots[i]));
            current = end;
            break;
        }
        case ElementType::ClosePath:
            break;
        }
    }
    return extent.rect();
}

Rect BezierPath::controlPointBounds() const
{
    Extent extent;
    for (auto const& element : m_elements) {
        // A close must count as no points, or its unused array would stretch the box. A cubic
        // stays within the hull of its ends and controls, so this box may be larger than the drawn
        // curve but not smaller.
        int count = element.type == ElementType::CurveTo ? 3 : element.type == ElementType::ClosePath ? 0 : 1;
        for (int i = 0; i < count; ++i)
            extent.add(element.points[i]);
    }
    return extent.rect();
}

float BezierPath::lineWidth() const
{
    return m_lineWidth > 0 ? m_lineWidth : defaultLineWidth();
}

void BezierPath::appendTo(cairo_t* cairo) const
{
    // The path is not part of what cairo_save keeps, so leftovers from earlier drawing have to be
    // dropped here.
    cairo_new_path(cairo);
    for (auto const& element : m_elements) {
        auto const& p = element.points;
        switch (element.type) {
        case ElementType::MoveTo:
            cairo_move_to(cairo, p[0].x, p[0].y);
            break;
        case ElementType::LineTo:
            cairo_line_to(cairo, p[0].x, p[0].y);
            break;
        case ElementType::CurveTo:
            cairo_curve_to(cairo, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case ElementType::ClosePath:
            cairo_close_path(cairo);
            break;
        }
    }
    cairo_set_fill_rule(
        cairo, m_windingRule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void BezierPath::fill() const
{
    auto* context = GraphicsContext::currentContext();
    if (!context || m_elements.empty())
        return;
    auto* cairo = context->cairo();
    cairo_save(cairo);
    appendTo(cairo);
    context->graphicsPort().applyFill();
    // The control points' box bounds what the fill touches, and costs no
    // walk of the path through cairo.
    if (context->graphicsPort().takePixelsFor(controlPointBounds()))
        cairo_fill(cairo);
    else
        cairo_new_path(cairo);
    // Undoes the fill rule and source set above but does not clear the path, which is why the
    // branch that paints nothing clears it itself.
    cairo_restore(cairo);
}

void BezierPath::stroke() const
{
    auto* context = GraphicsContext::currentContext();
    if (!context || m_elements.empty())
        return;
    auto* cairo = context->cairo();
    cairo_save(cairo);
    appendTo(cairo);
    cairo_set_line_width(cairo, lineWidth());
    context->graphicsPort().applyStroke();
    float width = lineWidth();
    if (context->graphicsPort().takePixelsFor(controlPointBounds().insetBy(-width, -width)))
        cairo_stroke(cairo);
    else
        cairo_new_path(cairo);
    cairo_restore(cairo);
}

// Nothing is saved or restored here, so the clip outlasts the call until the caller restores an
// earlier state. An empty path is not skipped as in fill: clipping to it leaves no area to paint.
void BezierPath::addClip() const
{
    auto* context = GraphicsContext::currentContext();
    if (!context)
        return;
    auto* cairo = context->cairo();
    appendTo(cairo);
    cairo_clip(cairo);
}

} // namespace Gfx
