#pragma once

#include <cstddef>
#include <cstdint>

namespace Gfx {

// What one drawing may spend, shared by everything drawn in it: each
// graphics context holds one. Text laid out while the context is current
// spends lines and bytes; fills, strokes, shadings and pictures spend the
// device pixels of their box within the clip. Past the text budget, text is
// laid out no further (it is drawn as far as the budget went); a painting
// the pixels left cannot pay for is left out. Either way the budget
// remembers that it ran out, so that whoever asked for the drawing can say
// what was left out. So the one drawing of a
// file of thousands of views, each at the limits of AttributedString or as
// large as a picture may be, still takes about a second; ordinary windows
// spend a few hundred lines and a few coverings of their area.
//
// Used on the thread that draws; not copied, as a copy would be a second
// drawing's budget with the first one's serial.
class DrawingBudget {
public:
    static constexpr size_t defaultLines = 10000;
    static constexpr size_t defaultBytes = 1 << 20;
    // Sixteen times the largest picture (Bitmap::maxPixelCount).
    static constexpr uint64_t defaultPixels = uint64_t(1) << 30;

    DrawingBudget() = default;
    DrawingBudget(size_t lines, size_t bytes, uint64_t pixels = defaultPixels);
    DrawingBudget(DrawingBudget const&) = delete;
    DrawingBudget& operator=(DrawingBudget const&) = delete;

    size_t linesLeft() const { return m_lines - m_linesSpent; }
    size_t bytesLeft() const { return m_bytes - m_bytesSpent; }
    // What was laid out so far.
    size_t linesSpent() const { return m_linesSpent; }
    size_t bytesSpent() const { return m_bytesSpent; }
    // Whether some text was left out because the budget ran out.
    bool textRanOut() const { return m_textRanOut; }

    // Lines and bytes laid out, within what is left.
    void spendText(size_t lines, size_t bytes);
    void setTextRanOut() { m_textRanOut = true; }

    // Takes the pixels one painting needs, if they are left; otherwise
    // takes nothing, remembers that the budget ran out and answers false.
    bool takePixels(double count);
    uint64_t pixelsSpent() const { return m_pixelsSpent; }
    bool pixelsRanOut() const { return m_pixelsRanOut; }

    // Tells one drawing's budget from another's, so that text cut short in
    // one drawing is laid out afresh in the next.
    uint64_t serial() const { return m_serial; }

private:
    static uint64_t nextSerial();

    size_t m_lines { defaultLines };
    size_t m_bytes { defaultBytes };
    uint64_t m_pixels { defaultPixels };
    size_t m_linesSpent { 0 };
    size_t m_bytesSpent { 0 };
    uint64_t m_pixelsSpent { 0 };
    bool m_textRanOut { false };
    bool m_pixelsRanOut { false };
    uint64_t m_serial { nextSerial() };
};

} // namespace Gfx
