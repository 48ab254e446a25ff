/*
 * Holds a colour as a space, its components and an alpha, or as a pattern image, and hands it to
 * the current context's graphics port for filling and stroking. Conversions and alpha changes
 * build new objects and leave the original alone, which lets the named colours be shared. White
 * spaces use just the first component; the code that compares, prints and archives counts one or
 * three components accordingly. Archiving writes the numbers as text, and decode parses that text
 * back, refusing malformed input with null.
 */
#include "Color.h"
#include "GraphicsContext.h"
#include "Image.h"
#include <charconv>
#include <cmath>
#include <platform/base/ClassRegistry.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <vector>

using namespace Base;

namespace Gfx {

QUORVEL_DEFINE_CLASS(Color, "NSColor", Decoded)

std::shared_ptr<Color> Color::colorWithCalibratedRed(float red, float green, float blue, float alpha)
{
    return std::make_shared<Color>(Space::CalibratedRGB, red, green, blue, alpha);
}

std::shared_ptr<Color> Color::colorWithDeviceRed(float red, float green, float blue, float alpha)
{
    return std::make_shared<Color>(Space::DeviceRGB, red, green, blue, alpha);
}

std::shared_ptr<Color> Color::colorWithCalibratedWhite(float white, float alpha)
{
    return std::make_shared<Color>(Space::CalibratedWhite, white, 0, 0, alpha);
}

std::shared_ptr<Color> Color::colorWithDeviceWhite(float white, float alpha)
{
    return std::make_shared<Color>(Space::DeviceWhite, white, 0, 0, alpha);
}

std::shared_ptr<Color> Color::colorWithPatternImage(std::shared_ptr<Image> image)
{
    if (!image)
        return nullptr;
    return std::make_shared<Color>(std::move(image));
}

Color::Color(std::shared_ptr<Image> pattern)
    : m_space(Space::Pattern)
    , m_patternImage(std::move(pattern))
{ }

// The function-local static is built once, on the first call and safely across threads. Later
// calls return the same object.
#define QUORVEL_NAMED_WHITE(name, white, alpha)                                                              \
    std::shared_ptr<Color> Color::name()                                                                     \
    {                                                                                                        \
        static auto const color = colorWithCalibratedWhite(white, alpha);                                    \
        return color;                                                                                        \
    }
QUORVEL_NAMED_WHITE(clearColor, 0, 0)
QUORVEL_NAMED_WHITE(blackColor, 0, 1)
QUORVEL_NAMED_WHITE(whiteColor, 1, 1)
QUORVEL_NAMED_WHITE(grayColor, 0.5f, 1)
QUORVEL_NAMED_WHITE(darkGrayColor, 1.0f / 3, 1)
QUORVEL_NAMED_WHITE(lightGrayColor, 2.0f / 3, 1)
#undef QUORVEL_NAMED_WHITE

std::shared_ptr<Color> Color::colorUsingColorSpace(Space space) const
{
    // A pattern has no components to convert, so callers must be ready for null.
    if (m_space == Space::Pattern || space == Space::Pattern)
        return nullptr;
    bool toRGB = space == Space::CalibratedRGB || space == Space::DeviceRGB;
    // Calibrated and device spaces differ only in their tag here: the component values are carried
    // over unchanged.
    if (toRGB && isRGB())
        return std::make_shared<Color>(space, m_components[0], m_components[1], m_components[2], m_alpha);
    if (toRGB)
        return std::make_shared<Color>(space, m_components[0], m_components[0], m_components[0], m_alpha);
    // The three weights below add up to 1, so greys keep their level, while pure red (1, 0, 0)
    // becomes white 0.299.
    if (isWhite())
        return std::make_shared<Color>(space, m_components[0], 0, 0, m_alpha);
    // RGB to white: the luminance weights of the usual video standard.
    float white = 0.299f * m_components[0] + 0.587f * m_components[1] + 0.114f * m_components[2];
    return std::make_shared<Color>(space, white, 0, 0, m_alpha);
}

std::shared_ptr<Color> Color::colorWithAlphaComponent(float alpha) const
{
    // A pattern ignores the requested alpha and keeps its image. For other colours the alpha is
    // replaced, not multiplied.
    if (m_space == Space::Pattern)
        return std::make_shared<Color>(m_patternImage);
    return std::make_shared<Color>(m_space, m_components[0], m_components[1], m_components[2], alpha);
}

bool Color::getRed(float* red, float* green, float* blue, float* alpha) const
{
    // White and pattern colours fail with the outputs untouched; a white one has to go through
    // colorUsingColorSpace first. Null outputs are skipped.
    if (!isRGB())
        return false;
    if (red)
        *red = m_components[0];
    if (green)
        *green = m_components[1];
    if (blue)
        *blue = m_components[2];
    if (alpha)
        *alpha = m_alpha;
    return true;
}

void Color::set() const
{
    if (auto* context = GraphicsContext::currentContext()) {
        context->graphicsPort().setFillColor(*this);
        context->graphicsPort().setStrokeColor(*this);
    }
}

void Color::setFill() const
{
    if (auto* context = GraphicsContext::currentContext())
        context->graphicsPort().setFillColor(*this);
}

void Color::setStroke() const
{
    if (auto* context = GraphicsContext::currentContext())
        context->graphicsPort().setStrokeColor(*this);
}

void Color::reportUnconvertible() const
{
    // exchange returns the previous value, so a colour used for many drawings is logged once.
    if (!m_reported.exchange(true))
        SystemLog::write(description() + " cannot be converted to device RGB; nothing is painted with it");
}

namespace {

std::string componentText(float value)
{
    // to_chars writes the shortest text that reads back as the same float, with a point whatever
    // the locale. The longest such text for a float fits easily in 32 characters.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string spaceName(Color::Space space)
{
    switch (space) {
    case Color::Space::CalibratedRGB:
        return "NSCalibratedRGBColorSpace";
    case Color::Space::DeviceRGB:
        return "NSDeviceRGBColorSpace";
    case Color::Space::CalibratedWhite:
        return "NSCalibratedWhiteColorSpace";
    case Color::Space::DeviceWhite:
        return "NSDeviceWhiteColorSpace";
    case Color::Space::Pattern:
        return "NSPatternColorSpace";
    }
    return "";
}

} // namespace

// The mid grey reads "NSCalibratedWhiteColorSpace 0.5 1": space, components, then alpha.
std::string Color::description() const
{
    std::string text = spaceName(m_space);
    if (m_space == Space::Pattern)
        return text + (m_patternImage ? " " + m_patternImage->description() : "");
    int count = isRGB() ? 3 : 1;
    for (int i = 0; i < count; ++i)
        text += " " + componentText(m_components[i]);
    return text + " " + componentText(m_alpha);
}

// The space has to match as well, so white 1 differs from RGB 1, 1, 1 although both look the same.
// Patterns are equal only when they share one image object; equal contents do not count.
bool Color::isEqual(Object const& other) const
{
    auto const* color = dynamic_cast<Color const*>(&other);
    if (!color || color->m_space != m_space)
        return false;
    if (m_space == Space::Pattern)
        return color->m_patternImage == m_patternImage;
    int count = isRGB() ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        if (color->m_components[i] != m_components[i])
            return false;
    }
    return color->m_alpha == m_alpha;
}

void Color::encodeWithCoder(KeyedArchiver& coder) const
{
    // The enumerator's own number goes into the archive and decode casts it back, so renumbering
    // Space would change what existing archives mean.
    coder.encodeInt32(int32_t(m_space), "NSColorSpace");
    if (m_space == Space::Pattern)
        return; // FIXME: Patterns keep their image by name only while the program runs.
    std::string text;
    int count = isRGB() ? 3 : 1;
    for (int i = 0; i < count; ++i)
        text += componentText(m_components[i]) + " ";
    text += componentText(m_alpha);
    // The terminator is part of the stored length: opaque RGB red is "1 0 0 1" plus the zero byte,
    // 8 bytes in all.
    text.push_back('\0');
    coder.encodeBytes(
        { reinterpret_cast<uint8_t const*>(text.data()), text.size() }, isRGB() ? "NSRGB" : "NSWhite");
}

std::shared_ptr<Object> Color::decode(KeyedUnarchiver& coder)
{
    auto space = coder.decodeInt32ForKey("NSColorSpace");
    // A catalog colour carries its look as a plain colour under "NSColor".
    if (space == 6)
        return coder.decodeObjectOfClassForKey<Color>("NSColor");
    bool rgb = space == 1 || space == 2;
    bool white = space == 3 || space == 4;
    if (!rgb && !white)
        return nullptr;
    auto bytes = coder.decodeBytesForKey(rgb ? "NSRGB" : "NSWhite");
    if (!bytes)
        return nullptr;
    std::string_view text(reinterpret_cast<char const*>(bytes->data()), bytes->size());
    // Text without a terminator is accepted and used to its full length.
    if (auto end = text.find('\0'); end != std::string_view::npos)
        text = text.substr(0, end);
    std::vector<float> values;
    size_t position = 0;
    // Stops after four numbers, the most a colour needs; anything behind them is ignored.
    while (position < text.size() && values.size() < 4) {
        // from_chars does not skip leading white space itself.
        while (position < text.size()
            && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n'))
            ++position;
        if (position == text.size())
            break;
        float value = 0;
        auto result = std::from_chars(text.data() + position, text.data() + text.size(), value);
        // One bad number rejects the whole colour. The finite test is needed because from_chars
        // accepts "inf" and "nan" as valid numbers.
        if (result.ec != std::errc() || !std::isfinite(value))
            return nullptr;
        values.push_back(value);
        position = size_t(result.ptr - text.data());
    }
    size_t needed = rgb ? 3 : 1;
    if (values.size() < needed)
        return nullptr;
    // The number after the components is the alpha: white "0.5 1" has one, while "0.5" alone is
    // taken as opaque.
    float alpha = values.size() > needed ? values[needed] : 1.0f;
    if (rgb)
        return std::make_shared<Color>(Space(space), values[0], values[1], values[2], alpha);
    return std::make_shared<Color>(Space(space), values[0], 0, 0, alpha);
}

} // namespace Gfx
