#pragma once

#include "Point.h"
#include "Size.h"
#include <cstdint>
#include <memory>
#include <platform/base/Object.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Base {
class Data;
}
typedef struct _PangoLayout PangoLayout;

namespace Gfx {

// How a run of text looks. The family is a name for fontconfig: a family the
// machine lacks (such as "Lucida Grande") falls back to the desktop's
// sans-serif, DejaVu Sans on a plain Debian machine.
struct TextAttributes {
    std::string family { "Times" };
    // The size in pixels, which are points in drawing coordinates.
    float pixelSize { 12 };
    bool bold { false };
    bool italic { false };
    float red { 0 };
    float green { 0 };
    float blue { 0 };
    float alpha { 1 };

    bool operator==(TextAttributes const&) const = default;
};

struct TextRun {
    std::string text;
    TextAttributes attributes;

    bool operator==(TextRun const&) const = default;
};

// Text in runs of attributes, measured and drawn with pango on one line
// (or more, where the text breaks lines). Made from plain text or imported
// from HTML. Immutable once made; used on the thread that draws.
//
// Only what a view can show is laid out, so that drawing takes time in
// proportion to what is seen, whatever the text: the first
// maxLaidOutLines lines, the first maxLaidOutLineBytes bytes of each, and at
// most maxMarksPerCharacter combining marks on one character. Text measured
// or drawn while a graphics context is current also spends from the
// context's DrawingBudget, and is laid out only as far as the budget goes (and
// afresh in a later drawing). string() and runs() keep the whole text.
//
// The HTML import reads the markup with libxml2's HTML parser and takes
// from it what the drawing code uses: the font family, size, weight and
// style and the colour, from `style` attributes (font-family, font-size in
// px, pt or em, font-weight, font-style, color) and from the elements
// <font face color size>, <b>, <strong>, <i> and <em>; <br> and the block
// elements break lines. Runs of blanks collapse to one, as HTML shows them.
// Text outside any style is 12-pixel Times in black.
class AttributedString final : public Base::Object {
public:
    static std::shared_ptr<AttributedString> createWithString(std::string text, TextAttributes = {});
    // The markup as bytes: UTF-16 with a byte-order mark, as the platform's
    // Unicode encoding gives it, UTF-16 in this machine's order without one,
    // or UTF-8. Nothing when the bytes are not text in any of these.
    static std::shared_ptr<AttributedString> createWithHTML(std::span<uint8_t const>);
    static std::shared_ptr<AttributedString> createWithHTML(Base::Data const&);

    explicit AttributedString(std::vector<TextRun>);
    ~AttributedString() override;
    AttributedString(AttributedString const&) = delete;
    AttributedString& operator=(AttributedString const&) = delete;

    static constexpr size_t maxLaidOutLines = 1000;
    static constexpr size_t maxLaidOutLineBytes = 4096;
    static constexpr size_t maxMarksPerCharacter = 16;

    std::string const& string() const { return m_string; }
    std::vector<TextRun> const& runs() const { return m_runs; }
    // The text handed to pango: string() within the limits above (and the
    // current context's budget).
    std::string const& laidOutText() const;

    // The size of the laid-out text's box.
    Size size() const;
    // How far below the top of the box the first line's baseline lies.
    float baseline() const;

    // The desktop's text scale (its text resolution against 96 dpi): every
    // size of text is multiplied by it. 1 unless the window system sets it
    // when it starts; main thread.
    static float textScale();
    static void setTextScale(float);
    // Draws the text in the current graphics context with the lower-left
    // corner of its box at the point (non-flipped coordinates).
    void drawAtPoint(Point) const;

    std::string description() const override { return m_string; }

private:
    struct LaidOut {
        std::vector<TextRun> runs;
        std::string text;
        size_t lines { 0 };
        size_t bytes { 0 };
        // Whether the lines or bytes allowed left out text the limits admit.
        bool cutShort { false };
    };
    PangoLayout* layout() const;
    LaidOut laidOutRuns(size_t allowedLines, size_t allowedBytes) const;

    std::vector<TextRun> m_runs;
    std::string m_string;
    mutable LaidOut m_laidOut;
    mutable uint64_t m_budgetSerial { 0 };
    mutable PangoLayout* m_layout { nullptr };
};

// The text as the platform's Unicode encoding gives it: UTF-16 in this
// machine's byte order, after a byte-order mark.
std::shared_ptr<Base::Data> unicodeStringData(std::string_view utf8);

} // namespace Gfx
