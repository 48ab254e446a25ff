#pragma once

#include "Point.h"
#include "Rect.h"
#include <cairo.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Gfx {

// A path of straight and curved segments in non-flipped coordinates, with
// the platform's operations: move, line, cubic curve, arcs, close; filled,
// stroked or made the clip of the current graphics context. Its elements can
// be read back, so outlines can be checked exactly.
//
// Arcs follow the platform: angles in degrees, swept counter-clockwise (the
// angle increasing, in y-up coordinates) unless asked otherwise, the end
// angle brought to within one turn past the start angle (an arc from 360 to
// 90 is the quarter turn through 0); a path that has a current point gets a
// line from it to the arc's start, an empty one a move. Arcs become cubic
// curves of at most a quarter turn each.
//
// A path is used on one thread. The default line width is shared by every
// path of the program that has not set its own.
class BezierPath {
public:
    enum class ElementType : uint8_t {
        MoveTo,
        LineTo,
        CurveTo,
        ClosePath,
    };
    struct Element {
        ElementType type { ElementType::MoveTo };
        // One point for a move or a line, three (two control points and the
        // end) for a curve, none for a close.
        Point points[3];

        bool operator==(Element const&) const = default;
    };
    enum class FillRule : uint8_t {
        NonZero,
        EvenOdd,
    };
    enum class Direction : uint8_t {
        CounterClockwise,
        Clockwise,
    };

    static std::shared_ptr<BezierPath> bezierPath();
    static std::shared_ptr<BezierPath> bezierPathWithRect(Rect const&);
    static std::shared_ptr<BezierPath> bezierPathWithOvalInRect(Rect const&);

    static float defaultLineWidth();
    static void setDefaultLineWidth(float);
    // Strokes a line with the default line width and the current stroke colour.
    static void strokeLineFromPoint(Point from, Point to);
    static void fillRect(Rect const&);
    static void strokeRect(Rect const&);

    void moveToPoint(Point);
    void lineToPoint(Point);
    void curveToPoint(Point end, Point control1, Point control2);
    void closePath();
    void appendBezierPathWithRect(Rect const&);
    void appendBezierPathWithOvalInRect(Rect const&);
    void appendBezierPathWithArcWithCenter(Point center, float radius, float startAngle, float endAngle,
        Direction = Direction::CounterClockwise);
    void appendBezierPath(BezierPath const&);
    void removeAllPoints();

    bool isEmpty() const { return m_elements.empty(); }
    std::optional<Point> currentPoint() const { return m_currentPoint; }
    std::vector<Element> const& elements() const { return m_elements; }
    size_t elementCount() const { return m_elements.size(); }

    // The smallest rectangle holding the path as drawn: curves contribute
    // their extreme points, not their control points. Empty for an empty path.
    Rect bounds() const;
    // The rectangle holding every point of every element.
    Rect controlPointBounds() const;

    float lineWidth() const;
    // 0 means the shared default line width.
    void setLineWidth(float width) { m_lineWidth = width; }
    FillRule windingRule() const { return m_windingRule; }
    void setWindingRule(FillRule rule) { m_windingRule = rule; }

    // Fill with the current fill colour, stroke with the current stroke
    // colour, or intersect the current clip with the path's interior, in the
    // current graphics context. Nothing happens without one.
    void fill() const;
    void stroke() const;
    void addClip() const;

private:
    void appendTo(cairo_t*) const;

    std::vector<Element> m_elements;
    std::optional<Point> m_currentPoint;
    std::optional<Point> m_subpathStart;
    float m_lineWidth { 0 };
    FillRule m_windingRule { FillRule::NonZero };
};

} // namespace Gfx
