/*
 * Draws a group frame or a separator line from a type and a title, which come from an archive or
 * from setters that ask for a redraw. Drawing goes by boxType(), which a subclass may override,
 * not by m_type.
 */
#include "Box.h"
#include <cmath>
#include <platform/base/ClassRegistry.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/AttributedString.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(Box, "NSBox", Allocated)

bool Box::initWithCoder(Decoder& coder)
{
    if (!View::initWithCoder(coder))
        return false;
    if (coder.containsValueForKey("boxType")) {
        auto type = coder.decodeInt32ForKey("boxType");
        // Checked before the cast; a number out of range fails the decoding instead of falling
        // back to the primary type.
        if (type < 0 || type > 4) {
            coder.failWithError(Error("\"boxType\" is not a box type (0 to 4)"));
            return false;
        }
        m_type = Type(type);
    }
    if (auto title = coder.decodeObjectOfClassForKey<String>("title"))
        m_title = title->text();
    return true;
}

void Box::setBoxType(Type type)
{
    m_type = type;
    setNeedsDisplay(true);
}

void Box::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsDisplay(true);
}

void Box::drawRect(Rect const&)
{
    auto area = bounds();
    switch (boxType()) {
    case Type::Separator: {
        Color::grayColor()->setStroke();
        // The half centres the line on a pixel row at scale 1: a middle of 2.5 rounds to 3, and
        // the line at 3.5 covers 3 to 4.
        float y = std::round(area.midY()) + 0.5f;
        BezierPath line;
        line.setLineWidth(1);
        line.moveToPoint({ area.minX(), y });
        line.lineToPoint({ area.maxX(), y });
        line.stroke();
        return;
    }
    case Type::Custom:
        return;
    // Secondary and OldStyle boxes look like primary ones.
    default:
        break;
    }
    float top = area.maxY();
    if (!m_title.empty()) {
        auto title = AttributedString::createWithString(m_title, { "DejaVu Sans", 11, false });
        auto size = title->size();
        top -= size.height;
        title->drawAtPoint({ area.minX() + 6, top });
    }
    // With bounds of 100 by 60 and a title 14 high, top is 46 and the frame 99 by 45.
    Rect frame { area.minX() + 0.5f, area.minY() + 0.5f, area.width() - 1, top - area.minY() - 1 };
    if (frame.isEmpty())
        return;
    Color::colorWithCalibratedWhite(0, 0.05f)->setFill();
    BezierPath::fillRect(frame);
    Color::colorWithCalibratedWhite(0, 0.25f)->setStroke();
    BezierPath::strokeRect(frame);
}

} // namespace GUI
