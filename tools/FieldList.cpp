/*
 * Lays out titled rows in two passes: the widest label is found first, then each row is padded so
 * that the values share one column.
 */
#include "FieldList.h"
#include <algorithm>

size_t FieldList::labelWidth() const
{
    size_t width = 0;
    for (auto const& [label, value] : m_rows)
        width = std::max(width, label.size());
    return width;
}

void FieldList::writeTo(OutputBuffer& output, size_t minimumWidth) const
{
    size_t width = std::max(minimumWidth, labelWidth());
    output << m_title << '\n';
    for (auto const& [label, value] : m_rows) {
        // Label sizes are counted in bytes. With a width of 11, "Charge" (6) gets 11 - 6 + 3 = 8
        // spaces; width is never below a label's size, so the subtraction cannot wrap.
        output << "  " << label << std::string(width - label.size() + 3, ' ') << value << '\n';
    }
}
