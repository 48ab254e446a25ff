#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Base {

// What CalendarDate and CalendarDateFormatter both write into a date's
// text: the English names, and numbers as the formats have them.
namespace CalendarText {

inline constexpr std::string_view weekdayNames[]
    = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
inline constexpr std::string_view monthNames[] = { "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December" };

inline int64_t floorDivide(int64_t value, int64_t divisor)
{
    auto quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

// A minus sign, then the digits of the magnitude padded with zeros to the
// width: at most 21 bytes for a width up to 20. Answers the end.
inline char* writeDigits(char* out, int64_t value, int width)
{
    char buffer[20];
    int length = 0;
    auto magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        buffer[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *out++ = '-';
    for (int i = length; i < width; ++i)
        *out++ = '0';
    while (length)
        *out++ = buffer[--length];
    return out;
}

// Whether a date's text may hold the bytes: no C0 control, no DEL and no
// C1 control as UTF-8 writes it (C2 80 to C2 9F).
inline bool isPrintable(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = uint8_t(text[i]);
        if (byte < 0x20 || byte == 0x7f
            || (byte == 0xc2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80
                && uint8_t(text[i + 1]) <= 0x9f))
            return false;
    }
    return true;
}

} // namespace CalendarText

} // namespace Base
