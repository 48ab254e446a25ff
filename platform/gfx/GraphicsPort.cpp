/*
 * Drives a cairo context for the drawing layer and keeps beside it what cairo has no place for:
 * the fill and stroke paints and the compositing operation. Colours become paints when they are
 * set, and a paint becomes cairo's source only when it is applied. Saving and restoring move
 * cairo's stack and the port's own stack in step. Paintings are charged to the drawing budget by
 * the device pixels their box covers within the clip, and the caller skips the painting when the
 * charge is refused.
 */
#include "GraphicsPort.h"
#include "Color.h"
#include "Image.h"
#include "Shading.h"
#include <algorithm>
#include <cmath>

using namespace Base;

namespace Gfx {

namespace {

cairo_operator_t cairoOperator(CompositingOperation operation)
{
    switch (operation) {
    case CompositingOperation::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case CompositingOperation::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::SourceOver:
    // Highlight has no cairo operator of its own here and draws like SourceOver.
    case CompositingOperation::Highlight:
        return CAIRO_OPERATOR_OVER;
    case CompositingOperation::SourceIn:
        return CAIRO_OPERATOR_IN;
    case CompositingOperation::SourceOut:
        return CAIRO_OPERATOR_OUT;
    case CompositingOperation::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case CompositingOperation::DestinationOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case CompositingOperation::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case CompositingOperation::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case CompositingOperation::DestinationAtop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case CompositingOperation::XOR:
        return CAIRO_OPERATOR_XOR;
    case CompositingOperation::PlusDarker:
        return CAIRO_OPERATOR_DARKEN;
    case CompositingOperation::PlusLighter:
        return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return CAIRO_OPERATOR_OVER;
}

} // namespace

GraphicsPort::GraphicsPort(cairo_t* cairo)
    : m_cairo(cairo_reference(cairo))
{
    // Matches the default operation in State; the context handed in may have been left with
    // another operator.
    cairo_set_operator(m_cairo, CAIRO_OPERATOR_OVER);
}

GraphicsPort::~GraphicsPort()
{
    cairo_destroy(m_cairo);
}

void GraphicsPort::saveGState()
{
    // The budget is not part of the saved state, so a restore does not give back pixels already
    // spent.
    cairo_save(m_cairo);
    m_savedStates.push_back(m_state);
}

void GraphicsPort::restoreGState()
{
    // An unbalanced restore is a programming error the platform ignores too.
    if (m_savedStates.empty())
        return;
    cairo_restore(m_cairo);
    m_state = std::move(m_savedStates.back());
    m_savedStates.pop_back();
}

void GraphicsPort::clipToRect(Rect const& rect)
{
    // A clip that takes nothing away is left out: cairo fills several times
    // faster without one.
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(m_cairo, &x1, &y1, &x2, &y2);
    // With a clip of 0,0 to 100,50, a rectangle 200 by 200 at the origin contains it all and
    // returns here.
    if (rect.containsRect({ float(x1), float(y1), float(x2 - x1), float(y2 - y1) }))
        return;
    // cairo_clip() uses the whole current path, so anything left in it would otherwise join the
    // clip.
    cairo_new_path(m_cairo);
    cairo_rectangle(m_cairo, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cairo);
}

void GraphicsPort::drawShading(Shading const& shading)
{
    auto start = shading.start();
    auto end = shading.end();
    // An axis along x or y that is not extended paints the band between its
    // ends: painted as a padded gradient clipped to that band, which cairo
    // paints much faster than a gradient that ends in transparency.
    bool vertical = start.x == end.x;
    bool horizontal = start.y == end.y;
    // Exactly one of the two must hold: with both, the ends coincide and there is no band; with
    // neither, the axis is slanted and a rectangle cannot bound it.
    bool band = shading.extend() == ShadingExtend::Neither && (vertical != horizontal);
    auto* pattern = shading.createPattern(m_cairo, band);
    if (!pattern)
        return;
    saveGState();
    if (band) {
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        // The band is bounded along its axis only; across it, the rectangle takes the extent of
        // the present clip. A vertical axis from y 80 to y 20 gives low 20 and height 60.
        cairo_clip_extents(m_cairo, &x1, &y1, &x2, &y2);
        if (vertical) {
            float low = std::min(start.y, end.y);
            clipToRect({ float(x1), low, float(x2 - x1), std::fabs(end.y - start.y) });
        } else {
            float low = std::min(start.x, end.x);
            clipToRect({ low, float(y1), std::fabs(end.x - start.x), float(y2 - y1) });
        }
    }
    cairo_set_source(m_cairo, pattern);
    // Asked after the band clip is set, so only the band's pixels are charged.
    if (takePixelsForClip())
        cairo_paint(m_cairo);
    restoreGState();
    cairo_pattern_destroy(pattern);
}

void GraphicsPort::setShouldAntialias(bool antialias)
{
    cairo_set_antialias(m_cairo, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

bool GraphicsPort::shouldAntialias() const
{
    return cairo_get_antialias(m_cairo) != CAIRO_ANTIALIAS_NONE;
}

void GraphicsPort::setCompositingOperation(CompositingOperation operation)
{
    m_state.operation = operation;
    cairo_set_operator(m_cairo, cairoOperator(operation));
}

GraphicsPort::Paint GraphicsPort::paintFor(Color const& color)
{
    Paint paint;
    if (color.colorSpace() == Color::Space::Pattern) {
        // The colour fields keep their defaults, as apply() looks at the pattern first.
        paint.pattern = color.patternImage();
        return paint;
    }
    paint.alpha = color.alphaComponent();
    if (color.isRGB()) {
        paint.red = color.redComponent();
        paint.green = color.greenComponent();
        paint.blue = color.blueComponent();
    } else {
        paint.red = paint.green = paint.blue = color.whiteComponent();
    }
    return paint;
}

void GraphicsPort::setFillColor(Color const& color)
{
    m_state.fill = paintFor(color);
}

void GraphicsPort::setStrokeColor(Color const& color)
{
    m_state.stroke = paintFor(color);
}

void GraphicsPort::apply(Paint const& paint)
{
    if (paint.pattern) {
        if (auto* pattern = paint.pattern->createPattern(deviceScale())) {
            // cairo takes its own reference to the source, so ours is dropped at once.
            cairo_set_source(m_cairo, pattern);
            cairo_pattern_destroy(pattern);
            return;
        }
        // An image without a usable bitmap becomes a transparent source rather than leaving the
        // previous source in place.
        cairo_set_source_rgba(m_cairo, 0, 0, 0, 0);
        return;
    }
    cairo_set_source_rgba(m_cairo, paint.red, paint.green, paint.blue, paint.alpha);
}

void GraphicsPort::deviceAxes(double& xx, double& yx, double& xy, double& yy) const
{
    xx = 1;
    yx = 0;
    xy = 0;
    yy = 1;
    // Distances leave out the translation, so only scale, rotation and skew show in the two
    // vectors.
    cairo_user_to_device_distance(m_cairo, &xx, &yx);
    cairo_user_to_device_distance(m_cairo, &xy, &yy);
}

double GraphicsPort::deviceScale() const
{
    double xx, yx, xy, yy;
    deviceAxes(xx, yx, xy, yy);
    // Vector lengths keep this right under rotation: a scale of 2 turned by 90 degrees gives (0,
    // 2) for the x axis, still 2.
    return std::max(std::hypot(xx, yx), std::hypot(xy, yy));
}

bool GraphicsPort::takePixelsForClip()
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(m_cairo, &x1, &y1, &x2, &y2);
    return takePixelsForBox(x1, y1, x2, y2);
}

bool GraphicsPort::takePixelsFor(Rect const& rect)
{
    return takePixelsForBox(rect.minX(), rect.minY(), rect.maxX(), rect.maxY());
}

bool GraphicsPort::takePixelsForBox(double x1, double y1, double x2, double y2)
{
    double clipX1 = 0;
    double clipY1 = 0;
    double clipX2 = 0;
    double clipY2 = 0;
    cairo_clip_extents(m_cairo, &clipX1, &clipY1, &clipX2, &clipY2);
    double width = std::min(x2, clipX2) - std::max(x1, clipX1);
    double height = std::min(y2, clipY2) - std::max(y1, clipY1);
    // Nothing visible is to be painted, so this succeeds without spending; false is kept for a
    // budget that ran out.
    if (!(width > 0 && height > 0))
        return true;
    // The area of a unit square of user space in device pixels.
    double xx, yx, xy, yy;
    deviceAxes(xx, yx, xy, yy);
    // The determinant is negative when the axes are flipped, hence fabs. At a scale of 2, a
    // visible box of 100 by 50 units costs 100 × 50 × 4 = 20000 pixels.
    return m_drawingBudget->takePixels(width * height * std::fabs(xx * yy - xy * yx));
}

} // namespace Gfx
