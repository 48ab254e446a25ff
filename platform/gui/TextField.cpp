/*
 * Holds a label's text, font and colours, and draws them at the top of the field. Decoding checks
 * the font size and alignment before storing them, while the setters store what they are given and
 * ask for a redraw. When drawing, shownText() first cuts the string to the lines the height can
 * hold, and only that part is laid out, measured and placed.
 */
#include "TextField.h"
#include <algorithm>
#include <cmath>
#include <platform/base/ClassRegistry.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(TextField, "NSTextField", Allocated)

bool TextField::initWithCoder(Decoder& coder)
{
    if (!Control::initWithCoder(coder))
        return false;
    if (auto text = coder.decodeObjectOfClassForKey<String>("stringValue"))
        m_string = text->text();
    if (auto family = coder.decodeObjectOfClassForKey<String>("fontFamily"))
        m_font.family = family->text();
    if (coder.containsValueForKey("fontSize")) {
        auto size = coder.decodeDoubleForKey("fontSize");
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too.
        if (!(size > 0 && size <= 1000)) {
            coder.failWithError(Error("\"fontSize\" is not a size from 0 to 1000"));
            return false;
        }
        m_font.pixelSize = float(size);
    }
    if (coder.containsValueForKey("bold"))
        m_font.bold = coder.decodeBoolForKey("bold");
    if (coder.containsValueForKey("textColor"))
        m_textColor = coder.decodeObjectOfClassForKey<Color>("textColor");
    if (coder.containsValueForKey("alignment")) {
        auto alignment = coder.decodeInt32ForKey("alignment");
        // Checked before the cast, since the enum is a single byte: 256 would otherwise turn into
        // 0, Left.
        if (alignment < 0 || alignment > 4) {
            coder.failWithError(Error("\"alignment\" is not an alignment (0 to 4)"));
            return false;
        }
        m_alignment = Alignment(alignment);
    }
    if (coder.containsValueForKey("drawsBackground"))
        m_drawsBackground = coder.decodeBoolForKey("drawsBackground");
    if (coder.containsValueForKey("backgroundColor"))
        m_backgroundColor = coder.decodeObjectOfClassForKey<Color>("backgroundColor");
    return true;
}

void TextField::setStringValue(std::string text)
{
    if (text == m_string)
        return;
    m_string = std::move(text);
    setNeedsDisplay(true);
}

void TextField::setFont(std::string family, float pixelSize, bool bold)
{
    m_font.family = std::move(family);
    m_font.pixelSize = pixelSize;
    m_font.bold = bold;
    setNeedsDisplay(true);
}

void TextField::setTextColor(std::shared_ptr<Color> color)
{
    m_textColor = std::move(color);
    setNeedsDisplay(true);
}

void TextField::setAlignment(Alignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    setNeedsDisplay(true);
}

void TextField::setBackgroundColor(std::shared_ptr<Color> color)
{
    m_backgroundColor = std::move(color);
    setNeedsDisplay(true);
}

float TextField::baselineOffsetFromTop() const
{
    // Any text gives the font's first baseline; an empty one gives none.
    return AttributedString::createWithString(m_string.empty() ? std::string("X") : m_string, m_font)
        ->baseline();
}

std::string_view TextField::shownText() const
{
    // The result points into m_string, so it holds only until the text changes.
    std::string_view text = m_string;
    float lineHeight = std::max(m_font.pixelSize, 1.0f);
    // A height of 30 at size 13 gives 3 lines, plus one to spare: 4. The clamp comes before the
    // conversion because a negative or huge float has no valid size_t value.
    auto lines = size_t(std::clamp(std::ceil(bounds().height() / lineHeight), 0.0f, 1e6f)) + 1;
    // Line ends as pango breaks lines: "\r\n", "\n", "\r", U+2028, U+2029.
    for (size_t at = 0; at < text.size(); ++at) {
        size_t length = 0;
        if (text[at] == '\n' || text[at] == '\r')
            length = text.substr(at).starts_with("\r\n") ? 2 : 1;
        else if (text.substr(at).starts_with("\u2028") || text.substr(at).starts_with("\u2029"))
            length = 3;
        if (length == 0)
            continue;
        // The cut falls before the line end that uses up the count: with 2 lines allowed,
        // "a\nb\nc" gives "a\nb".
        if (--lines == 0)
            return text.substr(0, at);
        // The loop's own ++at steps over the last byte of the line end, so "\r\n" counts once.
        at += length - 1;
    }
    return text;
}

void TextField::drawRect(Rect const& dirty)
{
    auto area = bounds();
    if (m_drawsBackground && m_backgroundColor) {
        m_backgroundColor->set();
        rectFill(dirty);
    }
    if (m_string.empty())
        return;
    TextAttributes attributes = m_font;
    auto color = m_textColor ? m_textColor->colorUsingColorSpace(Color::Space::DeviceRGB) : nullptr;
    if (color)
        color->getRed(&attributes.red, &attributes.green, &attributes.blue, &attributes.alpha);
    // Scales the colour's own alpha, so a half-transparent text goes from 0.5 to 0.2.
    if (!isEnabled())
        attributes.alpha *= 0.4f;
    auto text = AttributedString::createWithString(std::string(shownText()), attributes);
    auto size = text->size();
    // Justified and Natural keep this left position. In a field 100 wide starting at 0, a text 40
    // wide goes to x 2, to 58 when right-aligned and to 30 when centred.
    float x = area.minX() + 2;
    if (m_alignment == Alignment::Right)
        x = area.maxX() - 2 - size.width;
    else if (m_alignment == Alignment::Center)
        x = area.midX() - size.width / 2;
    // The y given is the text's lower edge: a text 15 high in a field 24 high goes to 9 above the
    // bottom. A text taller than the field gets a y below it, so the first lines stay in view.
    text->drawAtPoint({ x, area.maxY() - size.height });
}

} // namespace GUI
