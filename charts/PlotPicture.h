#pragma once

#include <cstdint>
#include <memory>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gfx/Rect.h>
#include <vector>

namespace Charts {

// What a chart's plot shows, made into paths once and drawn as often as
// asked: the shaded spans, the grid and the lines, each a path with its
// colour, in the order they are painted, clipped to the plot's rectangle of
// the user space they were made for. A view that redraws an unchanged chart
// draws its picture again instead of making its paths again from the data.
// A ChartPainter makes it, for pixels or for a vector file (which keeps a
// line's every point). Immutable once made; used on the thread that draws.
class PlotPicture {
public:
    enum class Paint : uint8_t {
        Fill,
        Stroke,
        // Stroked with round joins and caps, as the chart's lines are.
        RoundStroke,
    };
    struct Shape {
        std::shared_ptr<Gfx::Color> color;
        Gfx::BezierPath path;
        Paint paint { Paint::Fill };
    };

    PlotPicture(Gfx::Rect const& plot, bool raster);

    // Whether a context draws into an image's pixels, for which a picture
    // is made `raster`; vector files keep the polyline itself.
    static bool drawsIntoImage(Gfx::GraphicsContext const&);

    Gfx::Rect const& plot() const { return m_plot; }
    // Whether it was made for pixels rather than for a vector file.
    bool isRaster() const { return m_raster; }
    std::vector<Shape> const& shapes() const { return m_shapes; }

    // Shapes without points are left out.
    void add(std::shared_ptr<Gfx::Color>, Gfx::BezierPath, Paint);

    // Into the current graphics context; nothing happens without one.
    void draw() const;

private:
    Gfx::Rect m_plot;
    bool m_raster { true };
    std::vector<Shape> m_shapes;
};

} // namespace Charts
