#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Base {

// Small text helpers shared by every layer, so that each job is done one way:
// trimming, reading a whole number, and writing a duration.

// The text without the ASCII white space (space, tab, line ends, vertical
// tab, form feed) at either end.
std::string_view trimmed(std::string_view);

// The number that the whole text spells in the given base (no blanks, no
// "+", no prefix); nothing for any other text or a value out of range.
template<typename T> std::optional<T> parseWholeNumber(std::string_view text, int base = 10)
{
    static_assert(std::is_integral_v<T>);
    T value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "1:05" for 3900 seconds, "-0:10" for -600: whole hours, then minutes,
// truncated toward zero; every 64-bit value has its text.
std::string hoursAndMinutes(int64_t seconds);

// A time left or taken as desktop battery indicators show it: "45 s" under a
// minute, "11 min" under an hour, "1 h 01 min" from an hour on (minutes
// truncated, never a "0 min" part dropped), "2 d 3 h" from two days on. For
// people, not for files: the CSV and the stored summaries keep their forms.
std::string compactDuration(double seconds);

} // namespace Base
