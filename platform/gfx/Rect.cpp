/*
 * Rectangle geometry, and the text forms of points, sizes and rectangles. The geometry works on
 * edges: it picks or rounds left, bottom, right and top, then derives width and height from them.
 * The text forms of all three types are handled here because they share one number writer and one
 * small reader; parsing either consumes the whole text or gives nothing.
 */
#include "Rect.h"
#include <algorithm>
#include <charconv>
#include <cmath>

namespace Gfx {

bool Rect::containsPoint(Point point) const
{
    // With half-open edges, neighbours sharing an edge do not both claim a point: x = 10 is
    // outside {0, 0, 10, 10} but inside {10, 0, 10, 10}. An empty rectangle contains no point.
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

bool Rect::containsRect(Rect const& other) const
{
    return !other.isEmpty() && minX() <= other.minX() && minY() <= other.minY() && maxX() >= other.maxX()
        && maxY() >= other.maxY();
}

Rect Rect::intersection(Rect const& other) const
{
    float left = std::max(minX(), other.minX());
    float bottom = std::max(minY(), other.minY());
    float right = std::min(maxX(), other.maxX());
    float top = std::min(maxY(), other.maxY());
    // Rectangles that merely touch count as apart: right edge 10 against left edge 10 gives the
    // empty rectangle at the origin.
    if (right <= left || top <= bottom)
        return {};
    return { left, bottom, right - left, top - bottom };
}

Rect Rect::unite(Rect const& other) const
{
    // Empty rectangles are left out before the edges are compared, as their origin would otherwise
    // stretch the result. When both are empty, this one is returned unchanged.
    if (other.isEmpty())
        return *this;
    if (isEmpty())
        return other;
    float left = std::min(minX(), other.minX());
    float bottom = std::min(minY(), other.minY());
    float right = std::max(maxX(), other.maxX());
    float top = std::max(maxY(), other.maxY());
    return { left, bottom, right - left, top - bottom };
}

Rect Rect::integral() const
{
    if (isEmpty())
        return {};
    float left = std::floor(minX());
    float bottom = std::floor(minY());
    // The size comes from the rounded edges, not from rounding the width: x 0.5 with width 2 spans
    // 0.5 to 2.5, so the result runs from 0 to 3 with width 3.
    return { left, bottom, std::ceil(maxX()) - left, std::ceil(maxY()) - bottom };
}

namespace {

std::string number(float value)
{
    char buffer[32];
    // Writes the shortest text that reads back as the same float, whatever the locale; 0.1f
    // becomes "0.1". Such text fits easily in 32 characters.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A small reader of "{{x, y}, {w, h}}": expects the next non-blank
// character or a number.
struct TextReader {
    std::string_view text;
    size_t position { 0 };

    void skipBlanks()
    {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
    }
    // Moves past the character only when it matches; blanks before it are skipped either way.
    bool expect(char c)
    {
        skipBlanks();
        if (position >= text.size() || text[position] != c)
            return false;
        ++position;
        return true;
    }
    std::optional<float> readNumber()
    {
        skipBlanks();
        float value = 0;
        auto begin = text.data() + position;
        // std::from_chars does not accept a leading plus sign, so it is stepped over first.
        if (position < text.size() && text[position] == '+')
            ++begin;
        auto result = std::from_chars(begin, text.data() + text.size(), value);
        // std::from_chars also reads "inf" and "nan", which the finite test refuses; a number too
        // large for a float fails through ec.
        if (result.ec != std::errc() || !std::isfinite(value))
            return std::nullopt;
        position = size_t(result.ptr - text.data());
        return value;
    }
};

} // namespace

// "{a, b}" with blanks allowed anywhere.
static std::optional<std::pair<float, float>> pairFromString(std::string_view text)
{
    TextReader reader { text };
    if (!reader.expect('{'))
        return std::nullopt;
    auto a = reader.readNumber();
    if (!a || !reader.expect(','))
        return std::nullopt;
    auto b = reader.readNumber();
    if (!b || !reader.expect('}'))
        return std::nullopt;
    // Blanks may follow the closing brace, but anything else makes the whole text invalid.
    reader.skipBlanks();
    if (reader.position != text.size())
        return std::nullopt;
    return std::pair(*a, *b);
}

std::string Size::toString() const
{
    return "{" + number(width) + ", " + number(height) + "}";
}

std::optional<Size> Size::fromString(std::string_view text)
{
    auto pair = pairFromString(text);
    return pair ? std::optional<Size>(Size { pair->first, pair->second }) : std::nullopt;
}

std::string Point::toString() const
{
    return "{" + number(x) + ", " + number(y) + "}";
}

std::optional<Point> Point::fromString(std::string_view text)
{
    auto pair = pairFromString(text);
    return pair ? std::optional<Point>(Point { pair->first, pair->second }) : std::nullopt;
}

std::string Rect::toString() const
{
    return "{{" + number(origin.x) + ", " + number(origin.y) + "}, {" + number(size.width) + ", "
        + number(size.height) + "}}";
}

std::optional<Rect> Rect::fromString(std::string_view text)
{
    TextReader reader { text };
    float values[4];
    if (!reader.expect('{') || !reader.expect('{'))
        return std::nullopt;
    // Punctuation depends on the index. For "{{1, 2}, {3, 4}}" the two opening braces are already
    // read; i = 1 takes the comma before 2 and the brace after it, i = 2 takes the comma and brace
    // before 3, and i = 3 the comma before 4. The two closing braces are left for after the loop.
    for (int i = 0; i < 4; ++i) {
        if (i == 2 && (!reader.expect(',') || !reader.expect('{')))
            return std::nullopt;
        if (i == 1 || i == 3) {
            if (!reader.expect(','))
                return std::nullopt;
        }
        auto value = reader.readNumber();
        if (!value)
            return std::nullopt;
        values[i] = *value;
        if (i == 1 && !reader.expect('}'))
            return std::nullopt;
    }
    if (!reader.expect('}') || !reader.expect('}'))
        return std::nullopt;
    reader.skipBlanks();
    if (reader.position != text.size())
        return std::nullopt;
    // Only syntax and finiteness are checked, so a negative width or a very large coordinate is
    // returned as read.
    return Rect(values[0], values[1], values[2], values[3]);
}

} // namespace Gfx
