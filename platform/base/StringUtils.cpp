/*
 * Trims blanks and turns second counts into short texts, dropping what is smaller than the last
 * unit shown.
 */
#include "StringUtils.h"
#include <algorithm>

namespace Base {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    // Text of blanks alone must leave here, as substr() throws when it starts past the end. The
    // result is a view into the caller's text and lives no longer than that.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string hoursAndMinutes(int64_t seconds)
{
    // The magnitude of the most negative value does not fit; one second
    // less shows the same minutes.
    uint64_t magnitude = seconds < 0 ? uint64_t(-(seconds + 1)) + 1 : uint64_t(seconds);
    // 3900 seconds give 1 hour and 5 minutes, shown as "1:05".
    uint64_t minutes = (magnitude / 60) % 60;
    std::string text = seconds < 0 ? "-" : "";
    text += std::to_string(magnitude / 3600);
    text += minutes < 10 ? ":0" : ":";
    text += std::to_string(minutes);
    return text;
}

std::string compactDuration(double seconds)
{
    // Written as a negation so that NaN is caught along with negative values.
    if (!(seconds >= 0))
        return "0 s";
    // The cap keeps the cast in range, even for infinity.
    auto whole = uint64_t(std::min(seconds, 9.0e18));
    if (whole < 60)
        return std::to_string(whole) + " s";
    uint64_t minutes = whole / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    uint64_t hours = minutes / 60;
    // 7500 seconds show as "2 h 05 min"; from 48 hours on minutes are dropped, and 180000 seconds
    // show as "2 d 2 h".
    if (hours < 48) {
        auto rest = minutes % 60;
        return std::to_string(hours) + (rest < 10 ? " h 0" : " h ") + std::to_string(rest) + " min";
    }
    return std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}

} // namespace Base
