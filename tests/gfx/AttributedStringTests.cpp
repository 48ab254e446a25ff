/*
 * Checks how AttributedString turns HTML into runs of text with attributes, how it draws them, and
 * how much of a long text it lays out. The drawing tests make a Canvas first, since drawAtPoint
 * takes no target, and then read its pixels or its context's budget. Two limits on layout are
 * tested apart: the class's own maximums, which hold without a canvas, and the DrawingBudget that
 * strings drawn into one context share. Under both, string() still returns the whole text while
 * laidOutText() may be shorter.
 */
#include "tests/support/Canvas.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <platform/base/Data.h>
#include <platform/gfx/AttributedString.h>
#include <platform/gfx/DrawingBudget.h>
#include <string>
#include <vector>

using namespace Base;
using namespace Gfx;

namespace {

std::shared_ptr<AttributedString> fromHTML(std::string const& markup)
{
    return AttributedString::createWithHTML(*unicodeStringData(markup));
}

// Puts a title into the first "%@" of its own copy of the template. The template must hold one:
// otherwise find gives npos and replace throws std::out_of_range.
std::string replaced(std::string text, std::string const& with)
{
    text.replace(text.find("%@"), 2, with);
    return text;
}

// The rows and columns that hold any ink.
struct Ink {
    // The extremes start inverted, so the first inked pixel sets all four: ink at (12, 7) alone
    // gives left = right = 12 and bottom = top = 7. A blank canvas leaves left above right.
    int left { 1 << 30 };
    int right { -1 };
    int bottom { 1 << 30 };
    int top { -1 };
};

Ink inkOf(Canvas const& canvas, int width, int height)
{
    Ink ink;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (canvas.at(x, y).alpha > 0) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::min(ink.bottom, y);
                ink.top = std::max(ink.top, y);
            }
        }
    }
    return ink;
}

} // namespace

TEST(AttributedString, BothMarkupsOfTheTitleGiveTheSameRuns)
{
    char const* const shadowMarkups[] = {
        "<span style=\"font-family:'Lucida "
        "Grande';font-size:10px;font-weight:bold;color:#000000;\">%@</span>",
        "<span style=\"font-size:10px;\"><font face=\"Lucida Grande\" "
        "color=\"#000000\"><b>%@</b></font></span>",
    };
    char const* const textMarkups[] = {
        "<span style=\"font-family:'Lucida "
        "Grande';font-size:10px;font-weight:bold;color:#ffffff;\">%@</span>",
        "<span style=\"font-size:10px;\"><font face=\"Lucida Grande\" "
        "color=\"#ffffff\"><b>%@</b></font></span>",
    };
    TextAttributes black { "Lucida Grande", 10, true, false, 0, 0, 0, 1 };
    TextAttributes white { "Lucida Grande", 10, true, false, 1, 1, 1, 1 };
    for (auto const* markup : shadowMarkups) {
        auto text = fromHTML(replaced(markup, "Battery Ünit"));
        ASSERT_TRUE(text) << markup;
        EXPECT_EQ(text->runs(), std::vector<TextRun>({ { "Battery Ünit", black } })) << markup;
    }
    for (auto const* markup : textMarkups) {
        auto text = fromHTML(replaced(markup, "Battery Ünit"));
        ASSERT_TRUE(text) << markup;
        EXPECT_EQ(text->runs(), std::vector<TextRun>({ { "Battery Ünit", white } })) << markup;
    }
}

TEST(AttributedString, HTMLImport)
{
    TextAttributes plain;
    // Builds expected attributes from the defaults, so that a case names only what its markup
    // changes and anything else the import alters shows up as a difference.
    auto with = [](auto change) {
        TextAttributes attributes;
        change(attributes);
        return attributes;
    };
    struct Case {
        char const* markup;
        std::vector<TextRun> runs;
    };
    // Covers collapsed white space, font sizes, CSS units and colours, an escaped family name, and
    // br as a newline inside its run. A size of -3px leaves the default, and the text of a script
    // element makes no run.
    Case const cases[] = {
        { "plain   text\n here", { { "plain text here", plain } } },
        { "<b>bold</b> <i>it</i>",
            { { "bold", with([](auto& a) { a.bold = true; }) }, { " ", plain },
                { "it", with([](auto& a) { a.italic = true; }) } } },
        { "<font size=\"1\">s</font><font size=\"+1\">m</font>",
            { { "s", with([](auto& a) { a.pixelSize = 10; }) },
                { "m", with([](auto& a) { a.pixelSize = 18; }) } } },
        { "<span style=\"font-size:12pt;color:rgb(255, 0, 0)\">x</span>", { { "x", with([](auto& a) {
                                                                                 // A CSS point is 1/72 inch and a pixel 1/96, so 12pt
                                                                                 // is 12 × 96 / 72 = 16 pixels.
                                                                                 a.pixelSize = 16;
                                                                                 a.red = 1;
                                                                             }) } } },
        { "<p style=\"font-family: &quot;DejaVu Serif&quot;, serif; font-weight: 700\">a<br>b</p>",
            { { "a\nb", with([](auto& a) {
                   a.family = "DejaVu Serif";
                   a.bold = true;
               }) } } },
        { "<span style=\"color:#0f08;font-size:-3px\">c</span>", { { "c", plain } } },
        { "<span style=\"color:#00f\">d</span><script>e</script>",
            { { "d", with([](auto& a) { a.blue = 1; }) } } },
    };
    for (auto const& c : cases) {
        auto text = AttributedString::createWithHTML(
            std::span(reinterpret_cast<uint8_t const*>(c.markup), std::strlen(c.markup)));
        ASSERT_TRUE(text) << c.markup;
        EXPECT_EQ(text->runs(), c.runs) << c.markup;
    }
}

TEST(AttributedString, TextThatIsNotUnicodeImportsNothing)
{
    // FF FE marks little-endian UTF-16. The first unit is then D800, a high surrogate, and the
    // next is 0041 rather than the low surrogate it needs.
    uint8_t const loneSurrogate[] = { 0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00 };
    EXPECT_FALSE(AttributedString::createWithHTML(loneSurrogate));
    // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte (80 to BF).
    uint8_t const badUTF8[] = { 'a', 0xC3, 0x28 };
    EXPECT_FALSE(AttributedString::createWithHTML(badUTF8));
    uint8_t const bigEndian[] = { 0xFE, 0xFF, 0x00, 'h', 0x00, 'i' };
    auto text = AttributedString::createWithHTML(bigEndian);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "hi");
}

TEST(AttributedString, DrawsWithTheLowerLeftOfItsBoxAtThePoint)
{
    auto text = AttributedString::createWithString("Hg", { "DejaVu Sans", 20, false, false, 1, 1, 1, 1 });
    auto size = text->size();
    EXPECT_GT(size.width, 10);
    EXPECT_GT(size.height, 20);
    Ink first;
    {
        Canvas canvas({ 80, 60 });
        text->drawAtPoint({ 10, 5 });
        first = inkOf(canvas, 80, 60);
        EXPECT_GE(first.left, 10);
        EXPECT_GE(first.bottom, 5);
        EXPECT_LE(first.right, 10 + int(size.width));
        EXPECT_LE(first.top, 5 + int(size.height));
        EXPECT_TRUE(pixelIs(canvas.at(first.left + 1, (first.top + first.bottom) / 2), { 1, 1, 1, 1 }, 255))
            << "white ink";
    }
    Canvas raised({ 80, 60 });
    // Only y changes, by one whole point, so the glyphs are rasterised alike and their ink must
    // move by exactly one row.
    text->drawAtPoint({ 10, 6 });
    auto second = inkOf(raised, 80, 60);
    EXPECT_EQ(second.bottom, first.bottom + 1) << "y grows upward";
    EXPECT_EQ(second.top, first.top + 1);
}

TEST(AttributedString, AFamilyTheMachineLacksFallsBackToTheDesktopSans)
{
    // Glyph widths and line height depend on the face, so equal sizes are the sign of a shared
    // one. The test needs a machine without Lucida Grande.
    auto missing = AttributedString::createWithString("Battery 42%", { "Lucida Grande", 10, true });
    auto fallback = AttributedString::createWithString("Battery 42%", { "DejaVu Sans", 10, true });
    EXPECT_EQ(missing->size(), fallback->size());
}

// Hostile text costs what a view can show: what is handed to pango stays
// within the limits, however long the text.
TEST(AttributedString, OnlyWhatAViewCanShowIsLaidOut)
{
    auto repeated = [](std::string_view piece, size_t count) {
        std::string text;
        text.reserve(piece.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // Every line end as "\n", so that lines are counted and measured alike.
    auto normalised = [](std::string_view text) {
        std::string out;
        for (size_t at = 0; at < text.size(); ++at) {
            auto rest = text.substr(at);
            if (rest.starts_with("\r\n") || rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
                out += '\n';
                // The loop itself steps over one byte: CR LF needs one more, and U+2028 or U+2029,
                // three bytes in UTF-8, needs two more.
                at += rest[0] == '\r' ? 1 : 2;
            } else {
                out += rest[0] == '\r' ? '\n' : rest[0];
            }
        }
        return out;
    };
    // Counts line ends plus one, so an empty text has one line and "ab\n" has two, the last one
    // empty.
    auto lineCount = [&](std::string_view text) {
        auto lines = normalised(text);
        return size_t(std::count(lines.begin(), lines.end(), '\n')) + 1;
    };
    auto longestLine = [&](std::string_view text) {
        auto lines = normalised(text);
        size_t longest = 0;
        size_t start = 0;
        // Runs one step past the last byte to close a line with no end of its own: "ab\ncde" is
        // measured as 2 at the newline and as 3 at the end.
        for (size_t at = 0; at <= lines.size(); ++at) {
            if (at == lines.size() || lines[at] == '\n') {
                longest = std::max(longest, at - start);
                start = at + 1;
            }
        }
        return longest;
    };
    // The longest run of combining marks (U+0300 to U+036F here).
    auto mostMarks = [](std::string_view text) {
        size_t most = 0;
        size_t marks = 0;
        for (size_t at = 0; at + 1 < text.size(); ++at) {
            // In UTF-8, U+0300 to U+033F are CC 80 to CC BF and U+0340 to U+036F are CD 80 to CD
            // AF, so the second byte matters only after CD.
            if (uint8_t(text[at]) == 0xcc || (uint8_t(text[at]) == 0xcd && uint8_t(text[at + 1]) <= 0xaf)) {
                most = std::max(most, ++marks);
                ++at;
            } else {
                marks = 0;
            }
        }
        return most;
    };
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        { "100,000 short lines", repeated("ab\n", 100000) },
        { "lines ended by CR LF", repeated("ab\r\n", 100000) },
        { "paragraph separators", repeated("ab\u2029", 100000) },
        { "one line of a megabyte", repeated("abcdefgh", 1 << 17) },
        { "a letter under 100,000 marks", "a" + repeated("\u0301", 100000) },
        { "marks on every letter", repeated("e\u0301\u0302\u0303", 50000) },
    };
    for (auto const& c : cases) {
        auto text = AttributedString::createWithString(c.text, { "DejaVu Sans", 13 });
        auto const& laidOut = text->laidOutText();
        EXPECT_EQ(text->string(), c.text) << c.name << ": the whole text is kept";
        EXPECT_LE(lineCount(laidOut), AttributedString::maxLaidOutLines) << c.name;
        EXPECT_LE(longestLine(laidOut), AttributedString::maxLaidOutLineBytes) << c.name;
        EXPECT_LE(mostMarks(laidOut), AttributedString::maxMarksPerCharacter) << c.name;
        // Bounds the whole text: each line at its longest, plus three bytes for the longest line
        // end, such as U+2029.
        EXPECT_LE(
            laidOut.size(), AttributedString::maxLaidOutLines * (AttributedString::maxLaidOutLineBytes + 3))
            << c.name;
        EXPECT_TRUE(c.text.starts_with(laidOut.substr(0, 64))) << c.name << ": the text starts as it did";
        EXPECT_GT(text->size().height, 0) << c.name;
    }

    // Text within the limits is laid out whole, in every run.
    auto ordinary = std::make_shared<AttributedString>(std::vector<TextRun> {
        { "Battery\n", { "DejaVu Sans", 13 } }, { "r\u00e9sume\u0301 97 %", { "DejaVu Sans", 13, true } } });
    EXPECT_EQ(ordinary->laidOutText(), ordinary->string());
    // The limits hold across runs: lines counted in one run go on in the next.
    auto runs = std::make_shared<AttributedString>(
        std::vector<TextRun> { { repeated("a\n", 600), { "DejaVu Sans", 13 } },
            { repeated("b\n", 600), { "DejaVu Sans", 13, true } } });
    // The two runs together make 1,201 lines. Equality shows that the count does not restart at
    // the second run and that the limit is used in full.
    EXPECT_EQ(lineCount(runs->laidOutText()), AttributedString::maxLaidOutLines);
}

// Every string drawn into one context spends from the context's budget, so
// that a drawing of thousands of texts lays out no more than one budget.
TEST(AttributedString, TextDrawnInOneContextSharesItsBudget)
{
    struct Case {
        char const* name;
        size_t lines;
        size_t bytes;
        std::vector<std::string> texts;
        // What each text lays out, in order.
        std::vector<std::string> laidOut;
        bool ranOut;
    };
    // With 3 lines, "a\nb" takes two and leaves one, so "c\nd\ne" is cut to "c". Line ends cost a
    // byte: with 2 bytes, "ab" uses both and the newline no longer fits. Running out means that
    // something was cut, so spending all 6 bytes on "abc" and "def" does not count.
    Case const cases[] = {
        { "ordinary text, whole", 10, 100, { "Battery\n97 %", "Health" }, { "Battery\n97 %", "Health" },
            false },
        { "lines run out", 3, 100, { "a\nb", "c\nd\ne" }, { "a\nb", "c" }, true },
        { "bytes run out mid-line", 10, 6, { "abcd", "efgh" }, { "abcd", "ef" }, true },
        { "nothing left for the last", 2, 100, { "a\nb", "c" }, { "a\nb", "" }, true },
        { "a line end needs its bytes", 10, 2, { "ab\ncd" }, { "ab" }, true },
        { "spent to the byte, nothing cut", 10, 6, { "abc", "def" }, { "abc", "def" }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas({ 100, 100 });
        DrawingBudget budget(c.lines, c.bytes);
        canvas.context().setDrawingBudget(budget);
        size_t lines = 0;
        size_t bytes = 0;
        for (size_t i = 0; i < c.texts.size(); ++i) {
            auto text = AttributedString::createWithString(c.texts[i], { "DejaVu Sans", 13 });
            // The drawing causes the layout under this context's budget, so it must come before
            // laidOutText is read.
            text->drawAtPoint({ 0, 0 });
            EXPECT_EQ(text->laidOutText(), c.laidOut[i]);
            EXPECT_EQ(text->string(), c.texts[i]);
            bytes += c.laidOut[i].size();
            // A text left with nothing lays out no line, so it must not be charged the one that
            // the count plus one would give.
            if (!c.laidOut[i].empty())
                lines += size_t(std::count(c.laidOut[i].begin(), c.laidOut[i].end(), '\n')) + 1;
        }
        EXPECT_EQ(budget.linesSpent(), lines);
        EXPECT_EQ(budget.bytesSpent(), bytes);
        EXPECT_EQ(budget.textRanOut(), c.ranOut);
    }
}

TEST(AttributedString, TextCutByOneDrawingsBudgetIsLaidOutAfreshInTheNext)
{
    auto text = AttributedString::createWithString("one\ntwo\nthree", { "DejaVu Sans", 13 });
    // Measured on a separate string before any canvas exists, so that text itself has no layout
    // yet when the small budget applies.
    Size whole = AttributedString::createWithString(text->string(), { "DejaVu Sans", 13 })->size();
    {
        Canvas canvas({ 100, 100 });
        DrawingBudget budget(1, 100);
        canvas.context().setDrawingBudget(budget);
        // size() lays the text out, cut to one line, and spends from the budget; drawAtPoint must
        // reuse that layout, since a second one would find no lines left.
        EXPECT_LT(text->size().height, whole.height);
        text->drawAtPoint({ 0, 0 });
        EXPECT_EQ(text->laidOutText(), "one");
        EXPECT_EQ(budget.linesSpent(), 1u) << "measured and drawn, laid out once";
    }
    {
        Canvas canvas({ 100, 100 });
        // A new context brings a fresh budget, so the cut layout must be dropped: all 3 lines are
        // laid out and charged here, by the measuring alone.
        EXPECT_EQ(text->size(), whole);
        EXPECT_EQ(canvas.context().drawingBudget().linesSpent(), 3u);
        EXPECT_FALSE(canvas.context().drawingBudget().textRanOut());
    }
    // Laid out whole, it is not laid out again: a redraw spends nothing.
    Canvas canvas({ 100, 100 });
    text->drawAtPoint({ 0, 0 });
    EXPECT_EQ(canvas.context().drawingBudget().linesSpent(), 0u);
}
