#include "tests/support/Canvas.h"
#include <cstring>
#include <gtest/gtest.h>
#include <platform/base/Data.h>
#include <platform/gfx/AttributedString.h>
#include <string>

using namespace Base;
using namespace Gfx;

namespace {

std::shared_ptr<AttributedString> fromHTML(std::string const& markup)
{
    return AttributedString::createWithHTML(*unicodeStringData(markup));
}

std::string replaced(std::string text, std::string const& with)
{
    text.replace(text.find("%@"), 2, with);
    return text;
}

// The rows and columns that hold any ink.
struct Ink {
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
    auto with = [](auto change) {
        TextAttributes attributes;
        change(attributes);
        return attributes;
    };
    struct Case {
        char const* markup;
        std::vector<TextRun> runs;
    };
    Case const cases[] = {
        { "plain   text\n here", { { "plain text here", plain } } },
        { "<b>bold</b> <i>it</i>",
            { { "bold", with([](auto& a) { a.bold = true; }) }, { " ", plain },
                { "it", with([](auto& a) { a.italic = true; }) } } },
        { "<font size=\"1\">s</font><font size=\"+1\">m</font>",
            { { "s", with([](auto& a) { a.pixelSize = 10; }) },
                { "m", with([](auto& a) { a.pixelSize = 18; }) } } },
        { "<span style=\"font-size:12pt;color:rgb(255, 0, 0)\">x</span>", { { "x", with([](auto& a) {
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
    uint8_t const loneSurrogate[] = { 0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00 };
    EXPECT_FALSE(AttributedString::createWithHTML(loneSurrogate));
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
    text->drawAtPoint({ 10, 6 });
    auto second = inkOf(raised, 80, 60);
    EXPECT_EQ(second.bottom, first.bottom + 1) << "y grows upward";
    EXPECT_EQ(second.top, first.top + 1);
}

TEST(AttributedString, AFamilyTheMachineLacksFallsBackToTheDesktopSans)
{
    auto missing = AttributedString::createWithString("Battery 42%", { "Lucida Grande", 10, true });
    auto fallback = AttributedString::createWithString("Battery 42%", { "DejaVu Sans", 10, true });
    EXPECT_EQ(missing->size(), fallback->size());
}
