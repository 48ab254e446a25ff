#pragma once

#include "Rect.h"
#include <cairo.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/Error.h>
#include <string>

namespace Gfx {

class GraphicsContext;

// Pixels in memory: a cairo image surface of 32-bit premultiplied ARGB,
// transparent when made. Its size is given in points and a scale (device
// pixels per point). Owned by one holder; used on one thread.
class Bitmap {
public:
    struct Pixel {
        // Components without premultiplication, 0 to 255.
        uint8_t red { 0 };
        uint8_t green { 0 };
        uint8_t blue { 0 };
        uint8_t alpha { 0 };
    };

    // The most pixels a bitmap holds (8192 × 8192, 256 MiB): more is no
    // picture anyone draws, and would take gigabytes.
    static constexpr uint64_t maxPixelCount = uint64_t(64) << 20;

    // Whether a bitmap of that size fits maxPixelCount at the scale.
    static bool fitsPixelBudget(Size, float scale = 1);
    // Nothing when the size is empty, beyond the budget or cairo cannot
    // make it; nothing is allocated then.
    static std::unique_ptr<Bitmap> create(Size, float scale = 1);
    ~Bitmap();
    Bitmap(Bitmap const&) = delete;
    Bitmap& operator=(Bitmap const&) = delete;

    Size size() const { return m_size; }
    float scale() const { return m_scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    cairo_surface_t* surface() const { return m_surface; }

    // A context on the bitmap whose user space is points, non-flipped:
    // (0, 0) at the bottom-left corner.
    std::unique_ptr<GraphicsContext> createContext() const;

    // The device pixel at column x and row y, rows counted from the bottom,
    // so that (x, y) is the pixel whose centre is at ((x + 0.5) / scale,
    // (y + 0.5) / scale) in points. Transparent outside.
    Pixel pixelAt(int x, int y) const;

    // Writes the pixels as a PNG file; the error gives cairo's reason.
    Base::ErrorOr<void> writePNG(std::string const& path) const;

private:
    Bitmap(cairo_surface_t*, Size, float scale);

    cairo_surface_t* m_surface { nullptr };
    Size m_size;
    float m_scale { 1 };
};

} // namespace Gfx
