/*
 * Spending stops at the limits, so the unsigned differences in linesLeft() and bytesLeft() reach
 * zero at the lowest and cannot wrap round.
 */
#include "TextBudget.h"
#include <algorithm>
#include <atomic>

namespace Gfx {

TextBudget::TextBudget(size_t lines, size_t bytes)
    : m_lines(lines)
    , m_bytes(bytes)
{ }

void TextBudget::spend(size_t lines, size_t bytes)
{
    m_linesSpent += std::min(lines, linesLeft());
    m_bytesSpent += std::min(bytes, bytesLeft());
}

uint64_t TextBudget::nextSerial()
{
    static std::atomic<uint64_t> serial { 0 };
    return ++serial;
}

} // namespace Gfx
