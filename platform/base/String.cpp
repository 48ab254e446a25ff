/*
 * Reads numbers and truth values from the start of a text and compares texts byte for byte. Text
 * without a number reads as zero or false, with no sign of failure to the caller.
 */
#include "String.h"
#include <cstdlib>
#include <limits>

namespace Base {

QUORVEL_DEFINE_CLASS_WITH_MUTABLE_FORM(String, "NSString", "NSMutableString")

int64_t String::longLongValue() const
{
    size_t i = 0;
    while (i < m_text.size() && (m_text[i] == ' ' || m_text[i] == '\t' || m_text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < m_text.size() && (m_text[i] == '-' || m_text[i] == '+')) {
        negative = m_text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    // The negative side reaches one further: -9223372036854775808 has a magnitude that int64_t
    // cannot hold.
    uint64_t const limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + uint64_t(m_text[i] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    // Negating while still unsigned avoids signed overflow for that lowest value.
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

double String::doubleValue() const
{
    // Reads as much of the front as forms a number, so "1.5 km" gives 1.5.
    return std::strtod(m_text.c_str(), nullptr);
}

bool String::boolValue() const
{
    for (char c : m_text) {
        // Blanks, signs and zeros are passed over and the next character decides: "007" is true,
        // "0.5" is false because of its point.
        if (c == ' ' || c == '\t' || c == '\n' || c == '+' || c == '-' || c == '0')
            continue;
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

bool String::isEqual(Object const& other) const
{
    auto const* string = dynamic_cast<String const*>(&other);
    return string && string->m_text == m_text;
}

} // namespace Base
