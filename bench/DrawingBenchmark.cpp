// Times the HUD library's linear gradient fill of a rounded rectangle and a
// full draw of the gradient view, each beside cairo's own linear gradient
// filling the same shape on the same surface; then a HUD view's full redraw
// (with its title) beside cairo filling the same shapes plus one pango
// layout of the title, and its redraw of the body alone beside one cairo
// rectangle fill of the same area. Last, hostile text: a text field of
// 20,000 short lines and a title of one letter under 20,000 combining marks,
// each drawn once, beside pango laying out and drawing the whole text (what
// every draw cost before only the visible text was laid out). Then files of
// many views at those limits, as large as an interface file may be (6.5 MB:
// tall text fields, long labels, buttons and boxes with long titles, HUD
// panels with long titles, views nested 30 deep, and 50,000 boxes of
// 800 × 600 points on one another, the most the element limit admits),
// each drawn once as `quorvel-ui render` does, beside the same drawing
// without a budget (what it cost before one drawing's text and painting
// were bounded).
//
//   drawing-benchmark [ITERATIONS [RUNS]]     (300 draws a run, best of 5 runs)
//
// Both sides draw onto the same 32-bit image surface, source over, with
// anti-aliasing on. Ours includes everything a view pays for on each draw:
// converting the colours, making the colour function and the shading,
// sampling the function, clipping to the path and painting.

#include <gradient/QMFlatGradientView.h>
#include <hud/ZRHUDPanel.h>
#include <hud/ZRHUDUtils.h>
#include <hud/ZRHUDView.h>
#include <pango/pangocairo.h>
#include <platform/gfx/Bitmap.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/DrawingBudget.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gui/InterfaceFile.h>
#include <platform/gui/TextField.h>
#include <platform/gui/ViewRenderer.h>
#include <platform/windowsystems/offscreen/OffscreenWindowSystem.h>

#include "BenchmarkSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

using Clock = std::chrono::steady_clock;

// The best time of one draw over `runs` runs of `iterations` draws, in µs.
double bestMicroseconds(int iterations, int runs, std::function<void()> const& draw)
{
    draw(); // warm caches and lazy set-up
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (int i = 0; i < iterations; ++i)
            draw();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds / iterations * 1e6);
    }
    return best;
}

// The path's elements, as cairo draws them.
void appendToCairo(cairo_t* cairo, BezierPath const& path)
{
    cairo_new_path(cairo);
    for (auto const& element : path.elements()) {
        auto const& p = element.points;
        switch (element.type) {
        case BezierPath::ElementType::MoveTo:
            cairo_move_to(cairo, p[0].x, p[0].y);
            break;
        case BezierPath::ElementType::LineTo:
            cairo_line_to(cairo, p[0].x, p[0].y);
            break;
        case BezierPath::ElementType::CurveTo:
            cairo_curve_to(cairo, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case BezierPath::ElementType::ClosePath:
            cairo_close_path(cairo);
            break;
        }
    }
}

void cairoLinearFill(
    cairo_t* cairo, BezierPath const& path, Rect bounds, double const (&from)[4], double const (&to)[4])
{
    appendToCairo(cairo, path);
    auto* pattern = cairo_pattern_create_linear(0, bounds.minY(), 0, bounds.maxY());
    cairo_pattern_add_color_stop_rgba(pattern, 0, from[0], from[1], from[2], from[3]);
    cairo_pattern_add_color_stop_rgba(pattern, 1, to[0], to[1], to[2], to[3]);
    cairo_set_source(cairo, pattern);
    cairo_fill(cairo);
    cairo_pattern_destroy(pattern);
}

void report(char const* what, double ours, double reference)
{
    std::printf("%-46s %9.1f µs   cairo %9.1f µs   %5.2f×\n", what, ours, reference, ours / reference);
}

// An interface file of views made by `make`, one after another, up to
// about `bytes` bytes or until `make` makes nothing.
template<typename Make> std::string crowdedFile(size_t bytes, Make const& make)
{
    std::string file = "<interface version=\"1\">";
    for (int i = 0;; ++i) {
        auto view = make(i);
        if (view.empty() || file.size() + view.size() + 16 > bytes)
            break;
        file += view;
    }
    return file + "</interface>";
}

std::string frame(char const* key, int x, int y, int width, int height)
{
    return "<rect key=\"" + std::string(key) + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y)
        + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>";
}

std::string textField(int x, int y, int width, int height, std::string const& text)
{
    return "<object class=\"NSTextField\">" + frame("NSFrame", x, y, width, height)
        + "<string key=\"stringValue\">" + text + "</string></object>";
}

std::string titled(char const* type, int y, int height, std::string const& title)
{
    return std::string("<object class=\"") + type + "\">" + frame("NSFrame", 0, y, 800, height)
        + "<string key=\"title\">" + title + "</string></object>";
}

std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    auto arguments = benchmark_support::parseArguments(argc, argv, {}, { 300, 5 }, "[ITERATIONS [RUNS]]");
    if (!arguments)
        return 2;
    int iterations = int(arguments->counts[0]);
    int runs = int(arguments->counts[1]);
    std::printf("best of %d runs of %d draws\n", runs, iterations);

    {
        auto bitmap = Bitmap::create({ 400, 300 });
        auto context = bitmap->createContext();
        GraphicsContext::ScopedCurrent current(*context);
        auto path = bezierPathWithRoundedRect({ 0, 0, 400, 300 }, 8);
        auto start = Color::colorWithCalibratedRed(0.12f, 0.12f, 0.12f, 0.9f);
        auto end = Color::colorWithCalibratedRed(0.25f, 0.25f, 0.25f, 0.9f);
        double ours = bestMicroseconds(
            iterations, runs, [&] { linearGradientFillWithStartColor(*path, *start, *end); });
        double const from[4] = { 0.12, 0.12, 0.12, 0.9 };
        double const to[4] = { 0.25, 0.25, 0.25, 0.9 };
        double reference = bestMicroseconds(
            iterations, runs, [&] { cairoLinearFill(context->cairo(), *path, path->bounds(), from, to); });
        report("linear fill, 400 × 300 rounded rectangle", ours, reference);
    }
    {
        auto bitmap = Bitmap::create({ 1000, 1000 });
        auto context = bitmap->createContext();
        auto view = View::make<QMFlatGradientView>({ 0, 0, 1000, 1000 });
        double ours = bestMicroseconds(
            iterations, runs, [&] { view->displayRectIgnoringOpacity(view->bounds(), *context); });
        auto rectangle = BezierPath::bezierPathWithRect(view->bounds());
        double const dark[4] = { 0.89, 0.89, 0.89, 1 };
        double const light[4] = { 0.99, 0.99, 0.99, 1 };
        double reference = bestMicroseconds(iterations, runs,
            [&] { cairoLinearFill(context->cairo(), *rectangle, view->bounds(), dark, light); });
        report("gradient view, 1000 × 1000", ours, reference);
    }
    {
        OffscreenWindowSystem::install();
        auto panel = Window::make<ZRHUDPanel>({ 0, 0, 400, 300 }, Window::Borderless);
        panel->setTitle("Battery Monitor");
        auto hud = View::make<ZRHUDView>({ 0, 0, 400, 300 });
        panel->setContentView(hud);
        hud->awakeFromNib();
        auto bitmap = Bitmap::create({ 400, 300 });
        auto context = bitmap->createContext();
        auto* cairo = context->cairo();
        double full = bestMicroseconds(
            iterations, runs, [&] { hud->displayRectIgnoringOpacity(hud->bounds(), *context); });
        auto body = bezierPathWithRoundedRectBottom({ 0, 0, 400, 282 }, 8);
        auto title = bezierPathWithRoundedRectTop({ 0, 282, 400, 18 }, 8);
        auto* layout = pango_cairo_create_layout(cairo);
        double reference = bestMicroseconds(iterations, runs, [&] {
            cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cairo, 0, 0, 0, 0);
            cairo_rectangle(cairo, 0, 0, 400, 300);
            cairo_fill(cairo);
            cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgba(cairo, 0.12, 0.12, 0.12, 0.9);
            appendToCairo(cairo, *body);
            cairo_fill(cairo);
            cairo_set_source_rgba(cairo, 0.25, 0.25, 0.25, 0.9);
            appendToCairo(cairo, *title);
            cairo_fill(cairo);
            pango_layout_set_markup(layout,
                "<span font_family='Lucida Grande' size='10240' weight='bold'>Battery Monitor</span>", -1);
            cairo_move_to(cairo, 150, 283);
            pango_cairo_show_layout(cairo, layout);
        });
        g_object_unref(layout);
        report("HUD view 400 × 300, full redraw with its title", full, reference);
        // The body above the grip in its bottom-right corner.
        Rect inside { 0, 20, 400, 262 };
        double bodyOnly
            = bestMicroseconds(iterations, runs, [&] { hud->displayRectIgnoringOpacity(inside, *context); });
        double fill = bestMicroseconds(iterations, runs, [&] {
            cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cairo, 0.12, 0.12, 0.12, 0.9);
            cairo_rectangle(cairo, 0, 20, 400, 262);
            cairo_fill(cairo);
        });
        report("HUD view 400 × 300, body-only redraw", bodyOnly, fill);
    }
    {
        // One draw each: the whole text takes pango seconds.
        auto bitmap = Bitmap::create({ 400, 300 });
        auto context = bitmap->createContext();
        auto* cairo = context->cairo();
        struct Text {
            char const* what;
            std::string text;
        };
        std::string lines;
        for (int i = 0; i < 20000; ++i)
            lines += "ab\n";
        std::string marks = "a";
        for (int i = 0; i < 20000; ++i)
            marks += "\u0301";
        for (auto const& [what, text] : { Text { "text field of 20,000 lines, one draw", lines },
                 Text { "text field, a letter under 20,000 marks, one draw", marks } }) {
            auto field = View::make<TextField>({ 0, 0, 400, 300 });
            field->setStringValue(text);
            double ours = bestMicroseconds(
                1, runs, [&] { field->displayRectIgnoringOpacity(field->bounds(), *context); });
            double reference = bestMicroseconds(1, 1, [&] {
                auto* layout = pango_cairo_create_layout(cairo);
                auto* font = pango_font_description_from_string("DejaVu Sans 13px");
                pango_layout_set_font_description(layout, font);
                pango_layout_set_text(layout, text.data(), int(text.size()));
                cairo_move_to(cairo, 2, 0);
                pango_cairo_show_layout(cairo, layout);
                pango_font_description_free(font);
                g_object_unref(layout);
            });
            report(what, ours, reference);
        }
    }
    {
        std::string lines;
        for (int i = 0; i < 200; ++i)
            lines += "line " + std::to_string(i) + "\n";
        std::string wide = repeated("wide text ", 400);
        std::string marked = "a" + repeated("\u0301", 16) + repeated("b", 4000);
        std::string nestedText = repeated("level line\n", 40);
        size_t const bytes = 6500000;
        struct File {
            char const* what;
            std::string xml;
        };
        File const files[] = {
            { "6.5 MB file: 3,500 fields of 200 lines",
                crowdedFile(bytes, [&](int i) { return textField(i % 7, i % 5, 400, 3000, lines); }) },
            { "6.5 MB file: 1,500 labels of 4,000 bytes",
                crowdedFile(bytes, [&](int i) { return textField(0, i % 200 * 20, 800, 20, wide); }) },
            { "6.5 MB file: 1,500 buttons with long titles",
                crowdedFile(bytes, [&](int i) { return titled("NSButton", i % 200 * 24, 24, wide); }) },
            { "6.5 MB file: 1,500 boxes with long titles",
                crowdedFile(bytes, [&](int i) { return titled("NSBox", i % 200 * 30, 60, wide); }) },
            { "6.5 MB file: 1,500 HUD panels, marked titles",
                crowdedFile(bytes,
                    [&](int i) {
                        return "<object class=\"ZRHUDPanel\">"
                            + frame("contentRect", i % 11, i % 13, 300, 160) + "<string key=\"title\">"
                            + marked + "</string><customView key=\"contentView\" class=\"ZRHUDView\">"
                            + frame("NSFrame", 0, 0, 300, 160) + "</customView></object>";
                    }) },
            { "6.5 MB file: 270 nests of 30 levels",
                crowdedFile(bytes,
                    [&](int) {
                        std::string open;
                        std::string close;
                        for (int level = 0; level < 30; ++level) {
                            open += "<object class=\"NSView\">"
                                + frame("NSFrame", 0, 0, 400 - level, 400 - level)
                                + "<array key=\"NSSubviews\">" + textField(0, 0, 300, 380, nestedText);
                            close += "</array></object>";
                        }
                        return open + close;
                    }) },
            // The element limit (100,000, <interface> among them) comes first.
            { "4.6 MB file: 50,000 boxes of 800 × 600",
                crowdedFile(bytes,
                    [&](int i) {
                        return i == 49999 ? std::string()
                                          : "<object class=\"NSBox\">"
                                + frame("NSFrame", i % 97, i % 89, 800, 600) + "</object>";
                    }) },
        };
        std::printf("\none drawing of a file, best of %d, beside the same drawing without a budget\n", runs);
        for (auto const& [what, xml] : files) {
            // Each drawing is of a file loaded afresh (untimed), as views that
            // keep their laid-out text (the HUD's title) would not lay it out
            // again in a second drawing.
            auto bestDrawing
                = [&](int count, size_t lines, size_t bytes, uint64_t pixels) -> std::optional<double> {
                double best = std::numeric_limits<double>::max();
                for (int run = 0; run < count; ++run) {
                    auto loaded = InterfaceFile::loadFromText(xml, "crowded.xml");
                    if (loaded.isError()) {
                        std::fprintf(stderr, "%s: %s\n", what, loaded.error().text().c_str());
                        return {};
                    }
                    auto file = std::move(loaded).value();
                    auto views = file->topLevelViews();
                    auto windows = file->topLevelWindows();
                    DrawingBudget budget(lines, bytes, pixels);
                    auto start = Clock::now();
                    ViewRenderer::render(windows, views, 1, &budget);
                    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
                }
                return best * 1000;
            };
            auto ours = bestDrawing(
                runs, DrawingBudget::defaultLines, DrawingBudget::defaultBytes, DrawingBudget::defaultPixels);
            auto whole = bestDrawing(1, SIZE_MAX, SIZE_MAX, UINT64_MAX);
            if (!ours || !whole)
                return 1;
            std::printf(
                "%-46s %9.1f ms   no budget %9.1f ms   %5.2f×\n", what, *ours, *whole, *ours / *whole);
        }
    }
}
