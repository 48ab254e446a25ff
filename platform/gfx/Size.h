#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Gfx {

// A width and a height, single precision.
struct Size {
    float width { 0 };
    float height { 0 };

    // Extents beyond this are no interface's, whichever way they are
    // written (attributes or archived text).
    static constexpr float maxExtent = 1e6f;

    bool operator==(Size const&) const = default;

    // Both extents from 0 to maxExtent.
    bool isWithinLimits() const
    {
        return width >= 0 && width <= maxExtent && height >= 0 && height <= maxExtent;
    }

    // "{width, height}", the form sizes take in archives, and back.
    std::string toString() const;
    static std::optional<Size> fromString(std::string_view);
};

} // namespace Gfx
