/*
 * Prints a byte buffer as hex in angle brackets and compares buffers by content.
 */
#include "Data.h"

namespace Base {

QUORVEL_DEFINE_CLASS_WITH_MUTABLE_FORM(Data, "NSData", "NSMutableData")

std::string Data::description() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "<";
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // Bytes go in groups of four: the five bytes 1 to 5 print as <01020304 05>.
        if (i > 0 && i % 4 == 0)
            text += ' ';
        text += digits[m_bytes[i] >> 4];
        text += digits[m_bytes[i] & 15];
    }
    text += '>';
    return text;
}

bool Data::isEqual(Object const& other) const
{
    auto const* data = dynamic_cast<Data const*>(&other);
    return data && data->m_bytes == m_bytes;
}

} // namespace Base
