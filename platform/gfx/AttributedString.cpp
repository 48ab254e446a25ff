/*
 * Joins runs of styled text into one string, lays it out with pango, and measures or draws the
 * result. Measuring and drawing both go through layout(), which has laidOutRuns() copy the part of
 * the text that the limits and the current context's budget admit, turns each run into pango
 * attributes over its byte range, and keeps the PangoLayout for later calls. A layout cut short by
 * a budget is reused only under the same budget serial. The text scale is shared by all strings
 * and read when a layout is built.
 */
#include "AttributedString.h"
#include "GraphicsContext.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <pango/pangocairo.h>
#include <platform/base/Data.h>

using namespace Base;

namespace Gfx {

std::shared_ptr<AttributedString> AttributedString::createWithString(
    std::string text, TextAttributes attributes)
{
    return std::make_shared<AttributedString>(
        std::vector<TextRun> { TextRun { std::move(text), attributes } });
}

std::shared_ptr<AttributedString> AttributedString::createWithHTML(Data const& data)
{
    return createWithHTML(data.bytes());
}

AttributedString::AttributedString(std::vector<TextRun> runs)
{
    // Neighbouring runs that look alike become one.
    for (auto& run : runs) {
        // An empty run is dropped before the comparison below, so it can't keep two alike
        // neighbours apart, and m_runs is empty exactly when m_string is.
        if (run.text.empty())
            continue;
        m_string += run.text;
        if (!m_runs.empty() && m_runs.back().attributes == run.attributes)
            m_runs.back().text += run.text;
        else
            m_runs.push_back(std::move(run));
    }
}

AttributedString::~AttributedString()
{
    if (m_layout)
        g_object_unref(m_layout);
}

namespace {

// Text is measured and laid out without hinting, so that its size does not
// depend on the scale it is drawn at. Pango is used from one thread at a
// time, so each thread has its own context.
PangoContext* measuringContext()
{
    struct Holder {
        PangoContext* context { nullptr };
        ~Holder()
        {
            if (context)
                g_object_unref(context);
        }
    };
    thread_local Holder holder;
    if (!holder.context) {
        holder.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        auto* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(holder.context, options);
        cairo_font_options_destroy(options);
    }
    return holder.context;
}

float s_textScale = 1;

// The length of the line end at the start of the text: "\r\n", "\n", "\r",
// and the line and paragraph separators U+2028 and U+2029 (as pango breaks).
size_t lineEndLength(std::string_view text)
{
    // Tested before the single characters, or "\r\n" would count as two line ends.
    if (text.starts_with("\r\n"))
        return 2;
    if (text.starts_with('\n') || text.starts_with('\r'))
        return 1;
    if (text.starts_with("\u2028") || text.starts_with("\u2029"))
        return 3;
    return 0;
}

guint16 colorComponent(float value)
{
    // Adding a half rounds to the nearest value: 0.5 gives 32767.5 + 0.5 = 32768, and 1 gives
    // 65535 once the cast drops the fraction.
    return guint16(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

} // namespace

// Copies whole characters until a limit or an allowance stops it. The texts of the runs joined
// equal laidOut.text, which layout() counts on for its byte ranges. "a\nb" comes to 2 lines and 3
// bytes.
AttributedString::LaidOut AttributedString::laidOutRuns(size_t allowedLines, size_t allowedBytes) const
{
    LaidOut laidOut;
    if (m_runs.empty())
        return laidOut;
    if (allowedLines == 0 || allowedBytes == 0) {
        // With nothing left to spend the text counts as cut short, so layout() tries again under
        // another budget.
        laidOut.cutShort = true;
        return laidOut;
    }
    laidOut.lines = 1;
    // Both counts carry over from run to run, since a line, or the marks on one character, may
    // span runs of different attributes.
    size_t lineBytes = 0;
    size_t marks = 0;
    bool done = false;
    for (auto const& run : m_runs) {
        std::string_view text = run.text;
        std::string kept;
        size_t at = 0;
        while (at < text.size() && !done) {
            if (auto end = lineEndLength(text.substr(at))) {
                if (laidOut.lines == maxLaidOutLines) {
                    // The fixed line limit is the same for every drawing, so cutShort stays false
                    // and the layout is kept.
                    done = true;
                    break;
                }
                if (laidOut.lines == allowedLines || laidOut.bytes + end > allowedBytes) {
                    laidOut.cutShort = done = true;
                    break;
                }
                kept.append(text.substr(at, end));
                laidOut.bytes += end;
                ++laidOut.lines;
                at += end;
                lineBytes = 0;
                marks = 0;
                continue;
            }
            // A byte that is not UTF-8 stands for itself; pango shows it as such.
            size_t length = 1;
            gunichar c = g_utf8_get_char_validated(text.data() + at, gssize(text.size() - at));
            // -1 is an invalid sequence and -2 an incomplete one; both leave the length at 1,
            // which also keeps them from g_unichar_ismark() below.
            if (c != gunichar(-1) && c != gunichar(-2))
                length = size_t(g_utf8_next_char(text.data() + at) - (text.data() + at));
            bool mark = length > 1 && g_unichar_ismark(c);
            marks = mark ? marks + 1 : 0;
            // What exceeds the limits for a line or for marks is passed over, not stopped at, so
            // that the lines after it are still reached.
            if (lineBytes + length <= maxLaidOutLineBytes && marks <= maxMarksPerCharacter) {
                if (laidOut.bytes + length > allowedBytes) {
                    laidOut.cutShort = done = true;
                    break;
                }
                kept.append(text.substr(at, length));
                lineBytes += length;
                laidOut.bytes += length;
            }
            at += length;
        }
        if (!kept.empty()) {
            laidOut.text += kept;
            laidOut.runs.push_back({ std::move(kept), run.attributes });
        }
        if (done)
            break;
    }
    return laidOut;
}

std::string const& AttributedString::laidOutText() const
{
    layout();
    return m_laidOut.text;
}

PangoLayout* AttributedString::layout() const
{
    auto* context = GraphicsContext::currentContext();
    auto* budget = context ? &context->drawingBudget() : nullptr;
    // Text cut short by one drawing's budget is laid out again in the next
    // drawing, or when measured outside any drawing.
    if (m_layout && (!m_laidOut.cutShort || (budget && budget->serial() == m_budgetSerial)))
        return m_layout;
    m_laidOut
        = budget ? laidOutRuns(budget->linesLeft(), budget->bytesLeft()) : laidOutRuns(SIZE_MAX, SIZE_MAX);
    m_budgetSerial = budget ? budget->serial() : 0;
    if (budget) {
        // Calls that reuse the layout have returned above, so the budget is charged once for each
        // layout built.
        budget->spendText(m_laidOut.lines, m_laidOut.bytes);
        if (m_laidOut.cutShort)
            budget->setTextRanOut();
    }
    if (m_layout)
        g_object_unref(m_layout);
    m_layout = pango_layout_new(measuringContext());
    auto const& text = m_laidOut.text;
    pango_layout_set_text(m_layout, text.data(), int(text.size()));
    auto* list = pango_attr_list_new();
    guint start = 0;
    for (auto const& run : m_laidOut.runs) {
        guint end = start + guint(run.text.size());
        auto const& a = run.attributes;
        auto add = [&](PangoAttribute* attribute) {
            // Pango counts attribute positions in bytes, end exclusive, and the list takes
            // ownership of the attribute.
            attribute->start_index = start;
            attribute->end_index = end;
            pango_attr_list_insert(list, attribute);
        };
        add(pango_attr_family_new(a.family.c_str()));
        // Absolute sizes are in units of 1/PANGO_SCALE: 12 pixels at scale 1 become 12 * 1024 =
        // 12288.
        add(pango_attr_size_new_absolute(int(a.pixelSize * s_textScale * PANGO_SCALE)));
        add(pango_attr_weight_new(a.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
        add(pango_attr_style_new(a.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL));
        add(pango_attr_foreground_new(
            colorComponent(a.red), colorComponent(a.green), colorComponent(a.blue)));
        add(pango_attr_foreground_alpha_new(colorComponent(a.alpha)));
        start = end;
    }
    pango_layout_set_attributes(m_layout, list);
    pango_attr_list_unref(list);
    return m_layout;
}

float AttributedString::textScale()
{
    return s_textScale;
}

void AttributedString::setTextScale(float scale)
{
    // Values outside 0.25 to 8, the ends included, and NaN, which fails both comparisons, fall
    // back to 1.
    s_textScale = scale > 0.25f && scale < 8 ? scale : 1;
}

float AttributedString::baseline() const
{
    return float(pango_layout_get_baseline(layout())) / PANGO_SCALE;
}

Size AttributedString::size() const
{
    PangoRectangle logical;
    pango_layout_get_extents(layout(), nullptr, &logical);
    return { float(logical.width) / PANGO_SCALE, float(logical.height) / PANGO_SCALE };
}

void AttributedString::drawAtPoint(Point point) const
{
    auto* context = GraphicsContext::currentContext();
    if (!context || m_string.empty())
        return;
    auto* cairo = context->cairo();
    // size() may build the layout and spend from the budget; layout() below then finds the same
    // serial and reuses it.
    auto box = size();
    cairo_save(cairo);
    // Pango lays text out downward from the top-left corner of its box.
    cairo_translate(cairo, point.x, point.y + box.height);
    // Turns the y axis downward for pango. With the point at y = 10 and a box 15 high, the origin
    // is at 25 and the box ends at 10.
    cairo_scale(cairo, 1, -1);
    cairo_move_to(cairo, 0, 0);
    pango_cairo_show_layout(cairo, layout());
    cairo_restore(cairo);
}

std::shared_ptr<Data> unicodeStringData(std::string_view utf8)
{
    glong count = 0;
    // Null for text that is not valid UTF-8; count is then 0 and the result is the mark alone. "A"
    // gives 4 bytes, two of them the mark.
    gunichar2* units = g_utf8_to_utf16(utf8.data(), glong(utf8.size()), nullptr, &count, nullptr);
    std::vector<uint8_t> bytes;
    gunichar2 mark = 0xFEFF;
    bytes.resize(sizeof mark + size_t(count) * sizeof(gunichar2));
    std::memcpy(bytes.data(), &mark, sizeof mark);
    if (units)
        std::memcpy(bytes.data() + sizeof mark, units, size_t(count) * sizeof(gunichar2));
    g_free(units);
    return Data::create(bytes);
}

} // namespace Gfx
