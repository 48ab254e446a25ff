/*
 * Keeps coloured paths and paints them in the order they were added, so later ones lie over
 * earlier ones; draw() leaves the list unchanged and can be repeated.
 */
#include "PlotPicture.h"
#include <platform/gfx/GraphicsContext.h>
#include <utility>

using namespace Gfx;

namespace Charts {

PlotPicture::PlotPicture(Rect const& plot, bool raster)
    : m_plot(plot)
    , m_raster(raster)
{ }

bool PlotPicture::drawsIntoImage(GraphicsContext const& context)
{
    return cairo_surface_get_type(cairo_get_target(context.cairo())) == CAIRO_SURFACE_TYPE_IMAGE;
}

void PlotPicture::add(std::shared_ptr<Color> color, BezierPath path, Paint paint)
{
    // A null colour is refused here because draw() uses each shape's colour without a test.
    if (path.isEmpty() || !color)
        return;
    m_shapes.push_back({ std::move(color), std::move(path), paint });
}

void PlotPicture::draw() const
{
    auto* context = GraphicsContext::currentContext();
    if (!context || m_plot.isEmpty())
        return;
    GraphicsStateSaver clipped;
    BezierPath::bezierPathWithRect(m_plot)->addClip();
    auto* cairo = context->cairo();
    // Tracks the join and cap in force, starting from mitre and butt, so that cairo is told only
    // when a stroke needs the other kind. Fills in between leave it alone.
    bool round = false;
    for (auto const& shape : m_shapes) {
        if (shape.paint == Paint::Fill) {
            shape.color->setFill();
            shape.path.fill();
            continue;
        }
        if ((shape.paint == Paint::RoundStroke) != round) {
            round = !round;
            cairo_set_line_join(cairo, round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
            cairo_set_line_cap(cairo, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        }
        shape.color->setStroke();
        shape.path.stroke();
    }
}

} // namespace Charts
