#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <platform/base/Error.h>
#include <platform/gfx/Rect.h>
#include <string>
#include <string_view>

namespace Charts {

// Writes a picture to a PNG, SVG or PDF file: a drawing function draws into
// the current graphics context, in points with the origin at the bottom
// left, and the file is made by cairo's image, SVG or PDF surface. The file
// is written under a temporary name in the same folder and renamed into
// place once whole, so that a failure leaves no file behind and an earlier
// file untouched. Sizes are bounded (maximumSide device pixels a side,
// maximumPixels in all), so that no request makes a gigapixel image. Any
// thread; one file at a time per call.
class ChartFile {
public:
    enum class Format : uint8_t {
        PNG,
        SVG,
        PDF,
    };

    static constexpr int maximumSide = 10000;
    static constexpr int64_t maximumPixels = 64'000'000;

    // The format named by the path's extension (".png", ".svg", ".pdf", in
    // any case); nothing for another.
    static std::optional<Format> formatForPath(std::string_view path);

    // Whether a picture of `size` points drawn at `scale` device pixels a
    // point is within the bounds; the error says which it breaks.
    static Base::ErrorOr<void> checkSize(Gfx::Size size, float scale);

    using Drawing = std::function<void(Gfx::Rect const& bounds)>;
    // Draws the picture and writes it. The PNG is `size` times `scale`
    // pixels; an SVG or PDF page is `size` points whatever the scale. The
    // error names the file and what went wrong.
    static Base::ErrorOr<void> write(
        std::string const& path, Format, Gfx::Size size, float scale, Drawing const&);
};

} // namespace Charts
