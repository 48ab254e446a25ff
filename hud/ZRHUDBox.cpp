#include "ZRHUDBox.h"
#include <cmath>
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ZRHUDBox, "ZRHUDBox", Allocated)

void ZRHUDBox::drawRect(Rect const& r)
{
    Color::grayColor()->set();
    // On the centre of a pixel row.
    float y = std::round(r.y() + 0.5f * r.height()) + 0.5f;
    BezierPath::setDefaultLineWidth(1.0f);
    BezierPath::strokeLineFromPoint({ r.x(), y }, { r.x() + r.width(), y });
}
