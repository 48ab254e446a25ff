/*
 * Merges each new stretch into the last one when they overlap or nearly touch, and appends it
 * otherwise.
 */
#include "SpanList.h"
#include <algorithm>
#include <cmath>

namespace Charts {

void SpanList::add(double begin, double end)
{
    if (!std::isfinite(begin) || !std::isfinite(end))
        return;
    if (end < begin)
        std::swap(begin, end);
    // With a join of 10, adding 55 to 80 after 0 to 50 leaves 0 to 80.
    if (!m_spans.empty() && begin <= m_spans.back().end + m_join) {
        auto& last = m_spans.back();
        last.begin = std::min(last.begin, begin);
        last.end = std::max(last.end, end);
        return;
    }
    m_spans.push_back({ begin, end });
}

} // namespace Charts
