#pragma once

#include <memory>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/ColorFunction.h>
#include <platform/gfx/Rect.h>

namespace Gfx {
class Color;
}

// Rounded rectangles for the HUD's panel shapes (all corners, the top two
// only for title bars, the bottom two only for bodies) and vertical gradient
// fills for any path, as additions to BezierPath.
//
// Outlines start and run as the HUD has always drawn them: corners are
// quarter arcs of the path's arc operation, edges are the lines the arcs
// draw from the current point and the closing line. A rectangle whose height
// is not greater than 0 adds nothing; the width is not tested, and the
// radius is used as given (not limited to half the width or height).
//
// The fills paint the path's interior with an axial shading whose input runs
// from 0 along the bottom of the path's bounds to 1 along its top, so the
// bands of colour lie horizontally. They clip to the path inside a saved
// graphics state, so neither the clip nor the fill colour outlasts the call.
// Everything runs on the thread that draws.

// What the colour functions of the fills are handed: both colours in device
// RGB, and the second less the first, per component.
struct ShadedColorInfo {
    float first[4];
    float second[4];
    float delta[4];
};
static_assert(sizeof(ShadedColorInfo) == 12 * sizeof(float));

std::shared_ptr<Gfx::BezierPath> bezierPathWithRoundedRect(Gfx::Rect const&, float cornerRadius);
std::shared_ptr<Gfx::BezierPath> bezierPathWithRoundedRectTop(Gfx::Rect const&, float cornerRadius);
std::shared_ptr<Gfx::BezierPath> bezierPathWithRoundedRectBottom(Gfx::Rect const&, float cornerRadius);

void appendBezierPathWithRoundedRect(Gfx::BezierPath&, Gfx::Rect const&, float cornerRadius);
void appendBezierPathWithRoundedRectTop(Gfx::BezierPath&, Gfx::Rect const&, float cornerRadius);
void appendBezierPathWithRoundedRectBottom(Gfx::BezierPath&, Gfx::Rect const&, float cornerRadius);

// The start colour along the bottom of the bounds, the end colour along the
// top, blended linearly between.
void linearGradientFillWithStartColor(
    Gfx::BezierPath const&, Gfx::Color const& startColor, Gfx::Color const& endColor);
// The inner colour along the bottom and the top, the outer colour along the
// middle line, blended linearly on each half.
void bilinearGradientFillWithOuterColor(
    Gfx::BezierPath const&, Gfx::Color const& outerColor, Gfx::Color const& innerColor);
// The fill with the caller's colour function, which receives a
// ShadedColorInfo of the two colours. A colour that cannot be converted to
// device RGB paints nothing (and says so in the log, once per colour).
void customHorizontalFillWithCallbacks(Gfx::BezierPath const&, Gfx::FunctionCallbacks callbacks,
    Gfx::Color const& firstColor, Gfx::Color const& secondColor);
