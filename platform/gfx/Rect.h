#pragma once

#include "Point.h"
#include "Size.h"
#include <optional>
#include <string>
#include <string_view>

namespace Gfx {

// A rectangle in non-flipped coordinates: its origin is the bottom-left
// corner, so the top edge is maxY(). A rectangle whose width or height is not
// greater than 0 is empty.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height)
        : origin { x, y }
        , size { width, height }
    { }
    constexpr Rect(Point origin, Size size)
        : origin(origin)
        , size(size)
    { }

    bool operator==(Rect const&) const = default;

    float x() const { return origin.x; }
    float y() const { return origin.y; }
    float width() const { return size.width; }
    float height() const { return size.height; }
    float minX() const { return origin.x; }
    float minY() const { return origin.y; }
    float maxX() const { return origin.x + size.width; }
    float maxY() const { return origin.y + size.height; }
    float midX() const { return origin.x + size.width * 0.5f; }
    float midY() const { return origin.y + size.height * 0.5f; }

    // The origin and the size within their limits (Point::maxCoordinate,
    // Size::maxExtent).
    bool isWithinLimits() const { return origin.isWithinLimits() && size.isWithinLimits(); }
    bool isEmpty() const { return !(size.width > 0 && size.height > 0); }
    // True when the point lies inside; the left and bottom edges belong to
    // the rectangle, the right and top edges do not.
    bool containsPoint(Point) const;
    // True when other lies wholly inside; an empty rectangle never does.
    bool containsRect(Rect const& other) const;
    bool intersects(Rect const& other) const { return !intersection(other).isEmpty(); }
    // The common part; the empty rectangle when there is none.
    Rect intersection(Rect const& other) const;
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    Rect unite(Rect const& other) const;
    Rect translated(float dx, float dy) const
    {
        return { origin.x + dx, origin.y + dy, size.width, size.height };
    }
    Rect insetBy(float dx, float dy) const
    {
        return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy };
    }
    // The smallest rectangle with whole-number edges that holds this one.
    Rect integral() const;

    // "{{x, y}, {width, height}}", the form rectangles take in archives.
    std::string toString() const;
    // Reads that form (blanks are allowed anywhere); nothing for any other
    // text or for numbers that are not finite.
    static std::optional<Rect> fromString(std::string_view);
};

} // namespace Gfx
