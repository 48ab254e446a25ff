#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Gfx {

// A width and a height, single precision.
struct Size {
    float width { 0 };
    float height { 0 };

    bool operator==(Size const&) const = default;

    // "{width, height}", the form sizes take in archives, and back.
    std::string toString() const;
    static std::optional<Size> fromString(std::string_view);
};

} // namespace Gfx
