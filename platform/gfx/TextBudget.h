#pragma once

#include <cstddef>
#include <cstdint>

namespace Gfx {

// How much text one drawing may lay out, shared by every string drawn in it:
// each graphics context holds one, and text laid out while the context is
// current spends from it. Past it, text is laid out no further (drawn as far
// as the budget went) and the budget remembers that it ran out, so that the
// one drawing of a file of thousands of views, each at the limits of
// AttributedString, still takes about a second, and whoever asked for the
// drawing can say that text was left out. Ordinary windows lay out a few
// hundred lines.
//
// Used on the thread that draws; not copied, as a copy would be a second
// drawing's budget with the first one's serial.
class TextBudget {
public:
    static constexpr size_t defaultLines = 10000;
    static constexpr size_t defaultBytes = 1 << 20;

    TextBudget() = default;
    TextBudget(size_t lines, size_t bytes);
    TextBudget(TextBudget const&) = delete;
    TextBudget& operator=(TextBudget const&) = delete;

    size_t linesLeft() const { return m_lines - m_linesSpent; }
    size_t bytesLeft() const { return m_bytes - m_bytesSpent; }
    // What was laid out so far.
    size_t linesSpent() const { return m_linesSpent; }
    size_t bytesSpent() const { return m_bytesSpent; }
    // Whether some text was left out because the budget ran out.
    bool ranOut() const { return m_ranOut; }

    // Lines and bytes laid out, within what is left.
    void spend(size_t lines, size_t bytes);
    void setRanOut() { m_ranOut = true; }

    // Tells one drawing's budget from another's, so that text cut short in
    // one drawing is laid out afresh in the next.
    uint64_t serial() const { return m_serial; }

private:
    static uint64_t nextSerial();

    size_t m_lines { defaultLines };
    size_t m_bytes { defaultBytes };
    size_t m_linesSpent { 0 };
    size_t m_bytesSpent { 0 };
    bool m_ranOut { false };
    uint64_t m_serial { nextSerial() };
};

} // namespace Gfx
