/*
 * Counts laid-out text and painted device pixels against fixed limits; the totals spent stay
 * within them, so the unsigned subtractions cannot wrap.
 */
#include "DrawingBudget.h"
#include <algorithm>
#include <atomic>
#include <cmath>

namespace Gfx {

DrawingBudget::DrawingBudget(size_t lines, size_t bytes, uint64_t pixels)
    : m_lines(lines)
    , m_bytes(bytes)
    , m_pixels(pixels)
{ }

void DrawingBudget::spendText(size_t lines, size_t bytes)
{
    m_linesSpent += std::min(lines, linesLeft());
    m_bytesSpent += std::min(bytes, bytesLeft());
}

bool DrawingBudget::takePixels(double count)
{
    // Partly covered pixels are painted too.
    double needed = std::ceil(std::max(count, 0.0));
    // Negated so that a NaN count is refused as well.
    if (!(needed <= double(m_pixels - m_pixelsSpent))) {
        m_pixelsRanOut = true;
        return false;
    }
    m_pixelsSpent += uint64_t(needed);
    return true;
}

uint64_t DrawingBudget::nextSerial()
{
    static std::atomic<uint64_t> serial { 0 };
    // The first serial is 1.
    return ++serial;
}

} // namespace Gfx
