// The HTML import of AttributedString: markup to runs of text and attributes.

#include "AttributedString.h"
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <glib.h>
#include <libxml/HTMLparser.h>
#include <optional>
#include <platform/base/StringUtils.h>
#include <platform/gfx/internal/AttributeOf.h>
#include <string_view>

using namespace Base;

namespace Gfx {

namespace {

// Markup of more than this is not a piece of text to draw.
constexpr size_t maxMarkupBytes = 1 << 20;
// Levels of elements walk() goes down, which bounds its recursion; deeper content is left out.
constexpr int maxNesting = 256;

// Decides the encoding in order: a byte-order mark, then the count of zero bytes, else UTF-8.
// Input that does not decode as a whole in the encoding chosen gives nothing rather than a
// repaired text.
std::optional<std::string> markupAsUTF8(std::span<uint8_t const> bytes)
{
    if (bytes.size() > maxMarkupBytes)
        return std::nullopt;
    bool hasMark = bytes.size() >= 2
        && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    bool littleEndian = true;
    bool utf16 = hasMark;
    if (hasMark) {
        littleEndian = bytes[0] == 0xFF;
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
        // Without a mark, text in UTF-16 shows itself by the zero bytes of
        // its ASCII characters.
        size_t zeros = 0;
        for (size_t i = 1; i < bytes.size(); i += 2)
            zeros += bytes[i] == 0;
        // More than half of the 16-bit units must have a zero second byte: of 8 bytes, or 4 units,
        // 3 must (3 * 2 > 4), as 2 are not enough.
        utf16 = zeros * 2 > bytes.size() / 2;
        littleEndian = G_BYTE_ORDER == G_LITTLE_ENDIAN;
    }
    if (!utf16) {
        std::string text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr))
            return std::nullopt;
        return text;
    }
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::vector<gunichar2> units(bytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        uint8_t first = bytes[2 * i];
        uint8_t second = bytes[2 * i + 1];
        units[i] = littleEndian ? gunichar2(first | second << 8) : gunichar2(first << 8 | second);
    }
    glong written = 0;
    gchar* utf8 = g_utf16_to_utf8(units.data(), glong(units.size()), nullptr, &written, nullptr);
    if (!utf8)
        return std::nullopt;
    std::string text(utf8, size_t(written));
    g_free(utf8);
    return text;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Reads a number at the start of the text and gives what follows it, trimmed, in `rest`: "12 pt"
// gives 12 and "pt", "1.5em" gives 1.5 and "em". Without `rest`, what follows is ignored. `rest`
// is a view into the caller's text and is left alone when there is no number.
std::optional<double> number(std::string_view text, std::string_view* rest = nullptr)
{
    text = trimmed(text);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars() also reads "inf" and "nan"; they count as no number here.
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    if (rest)
        *rest = trimmed(std::string_view(result.ptr, size_t(text.data() + text.size() - result.ptr)));
    return value;
}

struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};
constexpr NamedColor namedColors[] = {
    { "black", 0x000000 },
    { "white", 0xffffff },
    { "red", 0xff0000 },
    { "green", 0x008000 },
    { "lime", 0x00ff00 },
    { "blue", 0x0000ff },
    { "yellow", 0xffff00 },
    { "cyan", 0x00ffff },
    { "aqua", 0x00ffff },
    { "magenta", 0xff00ff },
    { "fuchsia", 0xff00ff },
    { "gray", 0x808080 },
    { "grey", 0x808080 },
    { "silver", 0xc0c0c0 },
    { "maroon", 0x800000 },
    { "navy", 0x000080 },
    { "olive", 0x808000 },
    { "purple", 0x800080 },
    { "teal", 0x008080 },
    { "orange", 0xffa500 },
};

// Takes #rgb, #rrggbb, rgb(), rgba() and the names above. The attributes change only through
// `set`, once the whole value has been read, so a refused colour leaves the earlier one in place,
// alpha included.
bool applyColor(std::string_view value, TextAttributes& attributes)
{
    auto text = lower(trimmed(value));
    auto set = [&](double r, double g, double b, double a) {
        attributes.red = float(r);
        attributes.green = float(g);
        attributes.blue = float(b);
        attributes.alpha = float(a);
        return true;
    };
    if (!text.empty() && text[0] == '#') {
        auto digits = std::string_view(text).substr(1);
        if (!std::all_of(digits.begin(), digits.end(),
                [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return false;
        // Too many digits for an unsigned leave the value at 0, but such a length is refused
        // below.
        unsigned value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // Each digit stands for itself doubled, which is times 17: #f80 gives 255, 136 and 0.
        if (digits.size() == 3) {
            double r = ((value >> 8) & 0xF) * 17;
            double g = ((value >> 4) & 0xF) * 17;
            double b = (value & 0xF) * 17;
            return set(r / 255, g / 255, b / 255, 1);
        }
        if (digits.size() == 6)
            return set(
                ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1);
        return false;
    }
    if (text.starts_with("rgb(") || text.starts_with("rgba(")) {
        auto open = text.find('(');
        auto close = text.find(')');
        if (close == std::string::npos)
            return false;
        // The prefix matched above holds no ')', so `close` lies after `open` and the length can't
        // wrap.
        std::string_view inside(text.data() + open + 1, close - open - 1);
        double parts[4] = { 0, 0, 0, 1 };
        int count = 0;
        while (!inside.empty() && count < 4) {
            auto comma = inside.find(',');
            auto part = trimmed(inside.substr(0, comma));
            std::string_view rest;
            auto value = number(part, &rest);
            if (!value)
                return false;
            // Percentages are of 255 for a colour and of 1 for alpha: 50% becomes 127.5 or 0.5.
            // Any other text after the number is ignored.
            parts[count] = rest == "%" ? *value / 100 * (count < 3 ? 255 : 1) : *value;
            ++count;
            inside = comma == std::string_view::npos ? std::string_view() : inside.substr(comma + 1);
        }
        if (count < 3)
            return false;
        auto channel = [](double v) { return std::clamp(v, 0.0, 255.0) / 255; };
        return set(channel(parts[0]), channel(parts[1]), channel(parts[2]), std::clamp(parts[3], 0.0, 1.0));
    }
    for (auto const& named : namedColors) {
        if (named.name == text)
            return set(((named.rgb >> 16) & 0xFF) / 255.0, ((named.rgb >> 8) & 0xFF) / 255.0,
                (named.rgb & 0xFF) / 255.0, 1);
    }
    return false;
}

// The first family of a list, without its quotes.
std::string firstFamily(std::string_view value)
{
    auto family = trimmed(value.substr(0, value.find(',')));
    if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"')
        && family.back() == family.front())
        family = family.substr(1, family.size() - 2);
    return std::string(trimmed(family));
}

// Leaves the size as it was when the value or its unit can't be used. Relative units work on
// attributes.pixelSize as it stands: 1.5em on 12 gives 18, and so does 150%. A point is 4/3 of a
// pixel, so 12pt gives 16.
void applyFontSize(std::string_view value, TextAttributes& attributes)
{
    std::string_view unit;
    auto size = number(value, &unit);
    if (!size || *size <= 0 || *size > 10000)
        return;
    auto lowerUnit = lower(unit);
    if (lowerUnit == "px" || lowerUnit.empty())
        attributes.pixelSize = float(*size);
    else if (lowerUnit == "pt")
        attributes.pixelSize = float(*size * 4 / 3);
    else if (lowerUnit == "em")
        attributes.pixelSize = float(*size * attributes.pixelSize);
    else if (lowerUnit == "%")
        attributes.pixelSize = float(*size / 100 * attributes.pixelSize);
}

// Applies the declarations from left to right, so a later one overrides an earlier one. A
// declaration without a colon or with another property is skipped and the rest still count.
void applyStyle(std::string_view style, TextAttributes& attributes)
{
    while (!style.empty()) {
        auto semicolon = style.find(';');
        auto declaration = style.substr(0, semicolon);
        style = semicolon == std::string_view::npos ? std::string_view() : style.substr(semicolon + 1);
        auto colon = declaration.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto property = lower(trimmed(declaration.substr(0, colon)));
        auto value = trimmed(declaration.substr(colon + 1));
        if (property == "font-family") {
            if (auto family = firstFamily(value); !family.empty())
                attributes.family = family;
        } else if (property == "font-size") {
            applyFontSize(value, attributes);
        } else if (property == "font-weight") {
            // A word not known here leaves the weight as it is; a number is bold from 600 up, so
            // 500 is not.
            auto weight = lower(value);
            if (weight == "bold" || weight == "bolder")
                attributes.bold = true;
            else if (weight == "normal" || weight == "lighter")
                attributes.bold = false;
            else if (auto numeric = number(weight))
                attributes.bold = *numeric >= 600;
        } else if (property == "font-style") {
            auto fontStyle = lower(value);
            // Any other value, not just "normal", turns italic off.
            attributes.italic = fontStyle == "italic" || fontStyle == "oblique";
        } else if (property == "color") {
            applyColor(value, attributes);
        }
    }
}

// The pixel sizes of <font size="1"> to <font size="7">.
constexpr float fontElementSizes[] = { 10, 13, 16, 18, 24, 32, 48 };

// Gathers text in document order and collapses its blanks across calls. A blank is held in
// m_pendingSpace until a visible character follows, so blanks at the start or end of a line don't
// reach the runs. While one is pending, all text before it is already in m_runs.
class RunBuilder {
public:
    void addText(std::string_view text, TextAttributes const& attributes)
    {
        std::string collapsed;
        for (char c : text) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                // The first blank after text flushes what is collected and is remembered; further
                // ones, and those at the start of a line, are dropped. "a  b" is appended as "a",
                // " " and "b".
                if (!m_pendingSpace && (!collapsed.empty() || !atLineStart())) {
                    append(collapsed, attributes);
                    collapsed.clear();
                    m_pendingSpace = true;
                    m_pendingSpaceAttributes = attributes;
                }
                continue;
            }
            if (m_pendingSpace) {
                // A blank between two runs belongs to the text it stood in.
                append(" ", m_pendingSpaceAttributes);
                m_pendingSpace = false;
            }
            collapsed.push_back(c);
        }
        // A pending blank outlives the call: "a " followed by "b" from the next element still
        // gives "a b".
        append(collapsed, attributes);
    }
    void addLineBreak(TextAttributes const& attributes)
    {
        m_pendingSpace = false;
        append("\n", attributes);
    }
    // Breaks only a line that has text, so nested or adjoining blocks make no empty lines: a
    // paragraph "a" inside a div, followed by "b", gives "a\nb".
    void addBlockBreak(TextAttributes const& attributes)
    {
        if (!m_runs.empty() && !atLineStart())
            addLineBreak(attributes);
    }
    std::vector<TextRun> finish()
    {
        // A break at the very end shows nothing.
        while (!m_runs.empty() && !m_runs.back().text.empty() && m_runs.back().text.back() == '\n') {
            // Taking one character at a time lets the loop go on into the run before when this one
            // is used up.
            m_runs.back().text.pop_back();
            if (m_runs.back().text.empty())
                m_runs.pop_back();
        }
        return std::move(m_runs);
    }

private:
    bool atLineStart() const { return m_runs.empty() || m_runs.back().text.ends_with('\n'); }
    // Ignoring empty text keeps empty runs out of m_runs, so atLineStart() can judge by the last
    // run alone.
    void append(std::string_view text, TextAttributes const& attributes)
    {
        if (text.empty())
            return;
        if (!m_runs.empty() && m_runs.back().attributes == attributes)
            m_runs.back().text += text;
        else
            m_runs.push_back({ std::string(text), attributes });
    }

    std::vector<TextRun> m_runs;
    bool m_pendingSpace { false };
    TextAttributes m_pendingSpaceAttributes;
};

bool isBlock(std::string_view name)
{
    static constexpr std::string_view blocks[] = { "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul",
        "ol", "table", "tr", "blockquote", "pre" };
    return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

// Visits the children of `parent` in document order, each element with its own copy of the
// inherited attributes, so that what an element sets reaches its descendants but not its siblings.
void walk(xmlNode* parent, TextAttributes const& inherited, RunBuilder& builder, int depth)
{
    if (depth > maxNesting)
        return;
    for (auto* node = parent->children; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                builder.addText(reinterpret_cast<char const*>(node->content), inherited);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE)
            continue;
        auto name = lower(reinterpret_cast<char const*>(node->name));
        if (name == "head" || name == "script" || name == "style" || name == "title")
            continue;
        if (name == "br") {
            builder.addLineBreak(inherited);
            continue;
        }
        TextAttributes attributes = inherited;
        if (name == "b" || name == "strong")
            attributes.bold = true;
        else if (name == "i" || name == "em")
            attributes.italic = true;
        else if (name == "font") {
            if (auto face = attributeOf(node, "face"); face && !firstFamily(*face).empty())
                attributes.family = firstFamily(*face);
            if (auto color = attributeOf(node, "color"))
                applyColor(*color, attributes);
            if (auto size = attributeOf(node, "size")) {
                auto text = trimmed(*size);
                // A sign makes the size relative to 3: "+1" gives 4 and so 18 pixels, "-1" gives 2
                // and so 13. number() takes a minus sign but no plus, hence the substr().
                bool relative = !text.empty() && (text[0] == '+' || text[0] == '-');
                auto value = number(relative && text[0] == '+' ? text.substr(1) : text);
                if (value) {
                    int index = int(relative ? 3 + *value : *value);
                    attributes.pixelSize = fontElementSizes[std::clamp(index, 1, 7) - 1];
                }
            }
        }
        // Comes after the element's own effect, so a `style` attribute wins over it, and an em
        // size in it multiplies the size a font element has just set.
        if (auto style = attributeOf(node, "style"))
            applyStyle(*style, attributes);
        bool block = isBlock(name);
        if (block)
            builder.addBlockBreak(attributes);
        walk(node, attributes, builder, depth + 1);
        if (block)
            builder.addBlockBreak(attributes);
    }
}

} // namespace

std::shared_ptr<AttributedString> AttributedString::createWithHTML(std::span<uint8_t const> bytes)
{
    auto markup = markupAsUTF8(bytes);
    if (!markup)
        return nullptr;
    // The size fits an int: at most 1 MiB of UTF-16 grows to at most 1.5 MiB of UTF-8.
    // HTML_PARSE_NONET keeps the parser off the network.
    auto* document = htmlReadMemory(markup->data(), int(markup->size()), nullptr, "UTF-8",
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!document)
        return nullptr;
    RunBuilder builder;
    if (auto* root = xmlDocGetRootElement(document)) {
        // walk() looks at children only, so the root is hung under a temporary node; otherwise its
        // own name and style would be missed. The holder is not linked into the document, so
        // xmlFreeDoc() does not touch it.
        xmlNode holder {};
        holder.children = root;
        walk(&holder, TextAttributes {}, builder, 0);
    }
    xmlFreeDoc(document);
    return std::make_shared<AttributedString>(builder.finish());
}

} // namespace Gfx
