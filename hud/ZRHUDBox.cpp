#include "ZRHUDBox.h"
#include <cmath>
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ZRHUDBox, "ZRHUDBox", Allocated)

void ZRHUDBox::drawRect(Rect const&)
{
    Color::grayColor()->set();
    // Through the middle of the box, whatever part is redrawn, on the
    // centre of a pixel row.
    auto b = bounds();
    float y = std::round(b.y() + 0.5f * b.height()) + 0.5f;
    BezierPath::setDefaultLineWidth(1.0f);
    BezierPath::strokeLineFromPoint({ b.x(), y }, { b.maxX(), y });
}
