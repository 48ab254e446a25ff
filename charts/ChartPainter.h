#pragma once

#include "ChartData.h"
#include "PlotPicture.h"
#include "Theme.h"
#include "ValueAxis.h"
#include <cstdint>
#include <platform/gfx/Rect.h>

namespace Charts {

// Draws a ChartData into the current graphics context (Gfx), within a
// rectangle of its user space: a picture file's page, or a view's bounds in
// its drawRect. The full style has a title, a legend, axes with labels in
// local time and units, and a frame; the compact style, for a small view
// such as a HUD's, is the plot alone: the shaded time on mains, a faint
// grid and the line, on a transparent ground.
//
// The plot's rectangle has whole-number edges, so that at a whole-number
// scale each of the data's columns is one device pixel column when the
// data was made with plotRect()'s width times the scale. Values outside the
// axes are clipped to the plot. Used on the thread that draws.
class ChartPainter {
public:
    enum class Style : uint8_t {
        Full,
        Compact,
    };

    ChartPainter(ChartData const&, Theme const&, Style = Style::Full);

    // Where the plot lies in a chart drawn within `bounds`; empty when
    // the bounds are too small for one.
    static Gfx::Rect plotRect(Gfx::Rect const& bounds, ChartKind, Style = Style::Full);

    void draw(Gfx::Rect const& bounds) const;
    // What draw() paints inside a plot rectangle, made for pixels
    // (`raster`: a line's steep or turning columns may become bands) or for
    // a vector file (every point kept), to be drawn as often as needed.
    PlotPicture plotPicture(Gfx::Rect const& plot, bool raster) const;

    // The axes the values and the cycle counts are drawn against.
    ValueAxis const& valueAxis() const { return m_valueAxis; }
    ValueAxis const& cycleAxis() const { return m_cycleAxis; }
    // Where a value of the left axis (or, with `cycles`, of the right) at
    // a time lies in a plot rectangle.
    Gfx::Point pointIn(Gfx::Rect const& plot, double time, double value, bool cycles = false) const;

private:
    void drawBackground(Gfx::Rect const& bounds, Gfx::Rect const& plot) const;
    void addSpans(PlotPicture&) const;
    void addGrid(PlotPicture&) const;
    void addLine(PlotPicture&, ColumnReduction const&, bool cycles) const;
    void drawAxes(Gfx::Rect const& bounds, Gfx::Rect const& plot) const;
    void drawHeader(Gfx::Rect const& bounds, Gfx::Rect const& plot) const;

    ChartData const& m_data;
    Theme const& m_theme;
    Style m_style { Style::Full };
    ValueAxis m_valueAxis;
    ValueAxis m_cycleAxis;
};

} // namespace Charts
