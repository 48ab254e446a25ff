// make-hud-images: draws the HUD library's four images, at 1x and 2x, into
// a folder: the close button in its normal, highlighted and pressed states
// (13 × 13 points, TIFF) and the resize grip (11 × 11 points, PNG). Change
// the artwork here; the build draws it anew.
//
//   make-hud-images FOLDER

#include <cmath>
#include <cstdio>
#include <functional>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Bitmap.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <string>

using namespace Base;
using namespace Gfx;

namespace {

// Writes what `draw` paints on a canvas of the size (in points) at the
// scale, as "name[@2x].type".
bool write(std::string const& folder, std::string const& name, char const* type, Size size, float scale,
    std::function<void()> const& draw)
{
    auto bitmap = Bitmap::create(size, scale);
    {
        auto context = bitmap->createContext();
        GraphicsContext::ScopedCurrent current(*context);
        cairo_set_line_cap(context->cairo(), CAIRO_LINE_CAP_ROUND);
        draw();
    }
    int width = bitmap->pixelWidth();
    int height = bitmap->pixelHeight();
    auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    auto* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            // Bitmap rows count from the bottom; pictures from the top.
            auto pixel = bitmap->pixelAt(x, height - 1 - row);
            auto* out = pixels + row * stride + x * 4;
            out[0] = pixel.red;
            out[1] = pixel.green;
            out[2] = pixel.blue;
            out[3] = pixel.alpha;
        }
    }
    auto path = folder + "/" + name + (scale > 1 ? "@2x." : ".") + type;
    GError* error = nullptr;
    bool saved
        = gdk_pixbuf_save(pixbuf, path.c_str(), std::string(type) == "tif" ? "tiff" : type, &error, nullptr);
    if (!saved) {
        std::fprintf(
            stderr, "make-hud-images: %s: %s\n", path.c_str(), error ? error->message : "cannot write");
        g_clear_error(&error);
    }
    g_object_unref(pixbuf);
    return saved;
}

struct ButtonLook {
    std::shared_ptr<Color> fill;
    std::shared_ptr<Color> ring;
    std::shared_ptr<Color> cross;
};

// A round button with a cross, in a 13-point square.
void drawCloseButton(ButtonLook const& look)
{
    auto circle = BezierPath::bezierPathWithOvalInRect({ 0.5f, 0.5f, 12, 12 });
    look.fill->setFill();
    circle->fill();
    look.ring->setStroke();
    circle->setLineWidth(1);
    circle->stroke();
    BezierPath cross;
    cross.setLineWidth(1.5f);
    cross.moveToPoint({ 4.3f, 4.3f });
    cross.lineToPoint({ 8.7f, 8.7f });
    cross.moveToPoint({ 4.3f, 8.7f });
    cross.lineToPoint({ 8.7f, 4.3f });
    look.cross->setStroke();
    cross.stroke();
}

// Three short diagonal strokes in the bottom-right corner of an 11-point square.
void drawGrowBox()
{
    Color::colorWithCalibratedWhite(1, 0.55f)->setStroke();
    for (float k : { 3.0f, 6.5f, 10.0f }) {
        BezierPath stroke;
        stroke.setLineWidth(1);
        stroke.moveToPoint({ 11 - k, 0.5f });
        stroke.lineToPoint({ 10.5f, k });
        stroke.stroke();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make-hud-images FOLDER\n");
        return 1;
    }
    std::string folder = argv[1];
    ButtonLook const normal { Color::colorWithCalibratedWhite(1, 0.16f),
        Color::colorWithCalibratedWhite(1, 0.4f), Color::colorWithCalibratedWhite(0.85f, 0.85f) };
    ButtonLook const highlighted { Color::colorWithCalibratedRed(0.86f, 0.27f, 0.22f, 1),
        Color::colorWithCalibratedRed(1, 0.55f, 0.5f, 1), Color::colorWithCalibratedWhite(1, 1) };
    ButtonLook const pressed { Color::colorWithCalibratedRed(0.55f, 0.13f, 0.1f, 1),
        Color::colorWithCalibratedRed(0.8f, 0.35f, 0.3f, 1), Color::colorWithCalibratedWhite(0.8f, 1) };
    bool ok = true;
    for (float scale : { 1.0f, 2.0f }) {
        ok &= write(folder, "closebtn", "tif", { 13, 13 }, scale, [&] { drawCloseButton(normal); });
        ok &= write(
            folder, "closebtn_highlight", "tif", { 13, 13 }, scale, [&] { drawCloseButton(highlighted); });
        ok &= write(folder, "closebtn_pressed", "tif", { 13, 13 }, scale, [&] { drawCloseButton(pressed); });
        ok &= write(folder, "growbox", "png", { 11, 11 }, scale, drawGrowBox);
    }
    return ok ? 0 : 1;
}
