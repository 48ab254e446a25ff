// make-hud-icon: draws quorvel-hud's icon into a hicolor icon theme folder:
// the scalable SVG and PNGs of the usual sizes, all from one description of
// the artwork on a 48-unit square (a dark HUD panel with its title bar and
// a battery two-thirds charged). Change the artwork here; the build draws
// it anew.
//
//   make-hud-icon THEME-FOLDER

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Shape {
    enum class Kind { Fill, Stroke } kind;
    double x, y, width, height, radius;
    double red, green, blue, alpha;
};

// Drawn in order, in units of a 48-unit square, y downward.
constexpr Shape artwork[] = {
    { Shape::Kind::Fill, 3, 5, 42, 38, 7, 0.12, 0.12, 0.12, 0.94 }, // the panel
    { Shape::Kind::Fill, 3, 5, 42, 8, 7, 0.25, 0.25, 0.25, 1 }, // its title bar, rounded on top
    { Shape::Kind::Fill, 3, 9, 42, 4, 0, 0.25, 0.25, 0.25, 1 }, // squared below
    { Shape::Kind::Fill, 7, 7.5, 3, 3, 1.5, 0.86, 0.27, 0.22, 1 }, // the close button
    { Shape::Kind::Stroke, 10, 20, 25, 15, 2.5, 1, 1, 1, 1 }, // the battery's case
    { Shape::Kind::Fill, 35, 24.5, 3, 6, 1, 1, 1, 1, 1 }, // its terminal
    { Shape::Kind::Fill, 12.5, 22.5, 14, 10, 1, 0.35, 0.82, 0.29, 1 }, // two-thirds charged
};
constexpr double strokeWidth = 2;

void roundedRectangle(cairo_t* cairo, Shape const& shape)
{
    double r = shape.radius;
    double x = shape.x;
    double y = shape.y;
    double w = shape.width;
    double h = shape.height;
    if (r <= 0) {
        cairo_rectangle(cairo, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cairo, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cairo, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cairo, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

bool writePNG(std::string const& theme, int size)
{
    auto folder = theme + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    auto* cairo = cairo_create(surface);
    cairo_scale(cairo, size / 48.0, size / 48.0);
    for (auto const& shape : artwork) {
        roundedRectangle(cairo, shape);
        cairo_set_source_rgba(cairo, shape.red, shape.green, shape.blue, shape.alpha);
        if (shape.kind == Shape::Kind::Fill) {
            cairo_fill(cairo);
        } else {
            cairo_set_line_width(cairo, strokeWidth);
            cairo_stroke(cairo);
        }
    }
    cairo_destroy(cairo);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool ok = !error
        && cairo_surface_write_to_png(surface, (folder + "/quorvel-hud.png").c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        std::fprintf(stderr, "make-hud-icon: cannot write %s/quorvel-hud.png\n", folder.c_str());
    return ok;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool writeSVG(std::string const& theme)
{
    auto folder = theme + "/scalable/apps";
    std::error_code error;
    if (!std::filesystem::create_directories(folder, error) && error)
        return false;
    std::ofstream svg(folder + "/quorvel-hud.svg");
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">\n";
    for (auto const& shape : artwork) {
        auto colour = "rgb(" + number(shape.red * 255) + "," + number(shape.green * 255) + ","
            + number(shape.blue * 255) + ")";
        svg << "  <rect x=\"" << number(shape.x) << "\" y=\"" << number(shape.y) << "\" width=\""
            << number(shape.width) << "\" height=\"" << number(shape.height) << "\" rx=\""
            << number(shape.radius) << "\" ";
        if (shape.kind == Shape::Kind::Fill)
            svg << "fill=\"" << colour << "\" fill-opacity=\"" << number(shape.alpha) << "\"/>\n";
        else
            svg << "fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << number(strokeWidth)
                << "\"/>\n";
    }
    svg << "</svg>\n";
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "make-hud-icon: cannot write %s/quorvel-hud.svg\n", folder.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make-hud-icon THEME-FOLDER\n");
        return 1;
    }
    bool ok = writeSVG(argv[1]);
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        ok &= writePNG(argv[1], size);
    return ok ? 0 : 1;
}
