/*
 * Builds rounded outlines for the HUD's panels and paints vertical colour gradients inside paths.
 * The functions that return a path start from an empty one and hand it to the matching append
 * function, and the append functions share two corner helpers that run counterclockwise. Both
 * gradient fills go through one routine and differ in the colour function and in which colour goes
 * first. That routine converts the colours, fills a ShadedColorInfo on its stack and has the
 * shading call the colour function back.
 */
#include "ZRHUDUtils.h"
#include <platform/gfx/Color.h>
#include <platform/gfx/ColorSpace.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gfx/Shading.h>

using namespace Base;
using namespace Gfx;

namespace {

// output = t × delta + first: one multiply and one add per component.
void linearShadedColor(void* info, float const* in, float* out)
{
    // For a first value of 0.2 and a second of 0.8 the delta is 0.6, so t = 0.5 gives 0.5 × 0.6 +
    // 0.2 = 0.5.
    auto const* colors = static_cast<ShadedColorInfo const*>(info);
    float t = in[0];
    for (int i = 0; i < 4; ++i)
        out[i] = t * colors->delta[i] + colors->first[i];
}

// s runs 0 → 1 → 0 as t runs 0 → 0.5 → 1; output = s × delta + first.
void bilinearShadedColor(void* info, float const* in, float* out)
{
    auto const* colors = static_cast<ShadedColorInfo const*>(info);
    float t = in[0];
    // Doubled on the lower half, folded back on the upper: t = 0.25 gives 0.5, and t = 0.75 gives
    // 2 - 1.5 = 0.5 as well.
    float s = t + t;
    if (t > 0.5f)
        s = 2 - (t + t);
    for (int i = 0; i < 4; ++i)
        out[i] = s * colors->delta[i] + colors->first[i];
}

// The record lives on the fill's stack, so the callbacks release nothing.
constexpr FunctionCallbacks linearShadedColorCallbacks { 0, linearShadedColor, nullptr };
constexpr FunctionCallbacks bilinearShadedColorCallbacks { 0, bilinearShadedColor, nullptr };

} // namespace

std::shared_ptr<BezierPath> bezierPathWithRoundedRect(Rect const& rect, float radius)
{
    auto path = BezierPath::bezierPath();
    appendBezierPathWithRoundedRect(*path, rect, radius);
    return path;
}

std::shared_ptr<BezierPath> bezierPathWithRoundedRectTop(Rect const& rect, float radius)
{
    auto path = BezierPath::bezierPath();
    appendBezierPathWithRoundedRectTop(*path, rect, radius);
    return path;
}

std::shared_ptr<BezierPath> bezierPathWithRoundedRectBottom(Rect const& rect, float radius)
{
    auto path = BezierPath::bezierPath();
    appendBezierPathWithRoundedRectBottom(*path, rect, radius);
    return path;
}

namespace {

// The two rounded corners along the bottom edge, from the left side to the
// right, and the two along the top edge, from the right side to the left.
void appendBottomCorners(BezierPath& path, float x, float y, float w, float r)
{
    // With x = 0, y = 0, w = 100 and r = 8 this arc runs from (0, 8) to (8, 0) and the next from
    // (92, 0) to (100, 8).
    path.appendBezierPathWithArcWithCenter({ x + r, y + r }, r, 180, 270);
    path.appendBezierPathWithArcWithCenter({ x + w - r, y + r }, r, 270, 360);
}

void appendTopCorners(BezierPath& path, float x, float top, float w, float r)
{
    // 360 degrees points to the right, so this arc climbs from the right side to the top edge.
    path.appendBezierPathWithArcWithCenter({ x + w - r, top - r }, r, 360, 90);
    path.appendBezierPathWithArcWithCenter({ x + r, top - r }, r, 90, 180);
}

} // namespace

void appendBezierPathWithRoundedRect(BezierPath& path, Rect const& rect, float r)
{
    // The negated test turns away a NaN height as well as zero and negative ones.
    if (!(rect.height() > 0))
        return;
    path.moveToPoint({ rect.x(), rect.y() + r });
    appendBottomCorners(path, rect.x(), rect.y(), rect.width(), r);
    appendTopCorners(path, rect.x(), rect.maxY(), rect.width(), r);
    path.closePath();
}

void appendBezierPathWithRoundedRectTop(BezierPath& path, Rect const& rect, float r)
{
    if (!(rect.height() > 0))
        return;
    // Starts where the top-right arc begins. moveToPoint() opens a new subpath, so
    // ZRHUDView::outline() can append this shape after the body.
    path.moveToPoint({ rect.maxX(), rect.maxY() - r });
    appendTopCorners(path, rect.x(), rect.maxY(), rect.width(), r);
    path.lineToPoint({ rect.x(), rect.y() });
    path.lineToPoint({ rect.maxX(), rect.y() });
    path.closePath();
}

void appendBezierPathWithRoundedRectBottom(BezierPath& path, Rect const& rect, float r)
{
    if (!(rect.height() > 0))
        return;
    path.moveToPoint({ rect.x(), rect.y() + r });
    appendBottomCorners(path, rect.x(), rect.y(), rect.width(), r);
    path.lineToPoint({ rect.maxX(), rect.maxY() });
    path.lineToPoint({ rect.x(), rect.maxY() });
    path.closePath();
}

void linearGradientFillWithStartColor(BezierPath const& path, Color const& startColor, Color const& endColor)
{
    customHorizontalFillWithCallbacks(path, linearShadedColorCallbacks, startColor, endColor);
}

void bilinearGradientFillWithOuterColor(
    BezierPath const& path, Color const& outerColor, Color const& innerColor)
{
    // The inner colour goes first because s is 0 at both ends of the axis; the outer one is
    // reached at s = 1, in the middle.
    customHorizontalFillWithCallbacks(path, bilinearShadedColorCallbacks, innerColor, outerColor);
}

void customHorizontalFillWithCallbacks(
    BezierPath const& path, FunctionCallbacks callbacks, Color const& firstColor, Color const& secondColor)
{
    auto* context = GraphicsContext::currentContext();
    if (!context)
        return;
    auto& port = context->graphicsPort();

    auto first = firstColor.colorUsingColorSpace(Color::Space::DeviceRGB);
    auto second = secondColor.colorUsingColorSpace(Color::Space::DeviceRGB);
    if (!first || !second) {
        (first ? secondColor : firstColor).reportUnconvertible();
        return;
    }
    // The function is given a pointer to this record, so it must stay alive until drawShading()
    // has returned.
    ShadedColorInfo info;
    first->getRed(&info.first[0], &info.first[1], &info.first[2], &info.first[3]);
    second->getRed(&info.second[0], &info.second[1], &info.second[2], &info.second[3]);
    for (int i = 0; i < 4; ++i)
        info.delta[i] = info.second[i] - info.first[i];

    auto space = ColorSpace::createDeviceRGB();
    static constexpr float domain[] = { 0, 1 };
    static constexpr float range[] = { 0, 1, 0, 1, 0, 1, 0, 1 };
    // Three colour components plus alpha make four outputs, matching the four range pairs.
    auto function
        = ColorFunction::create(&info, 1, domain, space->numberOfComponents() + 1, range, callbacks);
    if (!function)
        return;
    auto bounds = path.bounds();
    auto shading = Shading::createAxial(space, { 0, bounds.minY() }, { 0, bounds.minY() + bounds.height() },
        function, ShadingExtend::Neither);

    // The early returns all lie above this point, so save and restore stay paired.
    port.saveGState();
    path.addClip();
    port.drawShading(*shading);
    port.restoreGState();
}
