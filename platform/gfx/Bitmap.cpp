/*
 * Wraps a cairo image surface that is sized in points times a scale and rounded up to whole
 * pixels. The budget is checked before cairo allocates, and the bitmap then owns the surface until
 * it is destroyed. Drawing goes through a context with y pointing up, while the rows in memory run
 * from the top, so reading a pixel flips the row again.
 */
#include "Bitmap.h"
#include "GraphicsContext.h"
#include "PNGEncoder.h"
#include <cmath>

using namespace Base;

namespace Gfx {

bool Bitmap::fitsPixelBudget(Size size, float scale)
{
    // Written as a negated test so that NaN is refused too.
    if (!(size.width > 0 && size.height > 0 && scale > 0))
        return false;
    double width = std::ceil(double(size.width) * scale);
    double height = std::ceil(double(size.height) * scale);
    return width * height <= double(maxPixelCount);
}

std::unique_ptr<Bitmap> Bitmap::create(Size size, float scale)
{
    if (!fitsPixelBudget(size, scale))
        return nullptr;
    double width = std::ceil(double(size.width) * scale);
    double height = std::ceil(double(size.height) * scale);
    // The budget also keeps each side within int, as neither is below 1 pixel.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<Bitmap>(new Bitmap(surface, size, scale));
}

Bitmap::Bitmap(cairo_surface_t* surface, Size size, float scale)
    : m_surface(surface)
    , m_size(size)
    , m_scale(scale)
{ }

Bitmap::~Bitmap()
{
    cairo_surface_destroy(m_surface);
}

int Bitmap::pixelWidth() const
{
    return cairo_image_surface_get_width(m_surface);
}

int Bitmap::pixelHeight() const
{
    return cairo_image_surface_get_height(m_surface);
}

std::unique_ptr<GraphicsContext> Bitmap::createContext() const
{
    auto* cairo = cairo_create(m_surface);
    // The shift comes before the scale and so is in pixels. With 200 rows at scale 2, y = 10 lands
    // at 200 - 20 = 180.
    cairo_translate(cairo, 0, pixelHeight());
    cairo_scale(cairo, m_scale, -m_scale);
    auto context = std::make_unique<GraphicsContext>(cairo);
    cairo_destroy(cairo);
    return context;
}

Bitmap::Pixel Bitmap::pixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    cairo_surface_flush(m_surface);
    int row = pixelHeight() - 1 - y;
    auto const* data = cairo_image_surface_get_data(m_surface);
    uint32_t value = reinterpret_cast<uint32_t const*>(
        data + size_t(row) * size_t(cairo_image_surface_get_stride(m_surface)))[x];
    Pixel pixel;
    pixel.alpha = uint8_t(value >> 24);
    if (pixel.alpha == 0)
        return pixel;
    // Rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has returned
    // already, so the division is defined.
    auto unpremultiply
        = [&](uint32_t c) { return uint8_t(std::min(255u, (c * 255 + pixel.alpha / 2) / pixel.alpha)); };
    pixel.red = unpremultiply((value >> 16) & 0xFF);
    pixel.green = unpremultiply((value >> 8) & 0xFF);
    pixel.blue = unpremultiply(value & 0xFF);
    return pixel;
}

ErrorOr<void> Bitmap::writePNG(std::string const& path) const
{
    cairo_surface_flush(m_surface);
    auto status = PNGEncoder::writeFile(m_surface, path);
    if (status == CAIRO_STATUS_SUCCESS)
        return {};
    return std::move(Error(cairo_status_to_string(status)).inFile(path));
}

} // namespace Gfx
