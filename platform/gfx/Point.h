#pragma once

// A location in non-flipped coordinates: x grows to the right, y upward.
// Single precision, as the drawing layer works in.
#include <optional>
#include <string>
#include <string_view>

namespace Gfx {

struct Point {
    float x { 0 };
    float y { 0 };

    // Coordinates beyond this are no interface's, whichever way they are
    // written (attributes or archived text).
    static constexpr float maxCoordinate = 1e6f;

    bool operator==(Point const&) const = default;

    // Both coordinates within ±maxCoordinate.
    bool isWithinLimits() const
    {
        return x >= -maxCoordinate && x <= maxCoordinate && y >= -maxCoordinate && y <= maxCoordinate;
    }

    // "{x, y}", the form points take in archives, and back.
    std::string toString() const;
    static std::optional<Point> fromString(std::string_view);
};

} // namespace Gfx
