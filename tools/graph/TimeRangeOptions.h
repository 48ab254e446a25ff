#pragma once

#include <optional>
#include <string>
#include <string_view>

// The times a graph is asked for on the command line, in the machine's
// local time zone: dates ("2024-06-12", "2024-06-12 14:30", also with "T"
// between date and time, and with seconds) and spans ("90m", "12h", "7d",
// "2w"). Each answers seconds since the reference date (or a length in
// seconds), or nothing with the reason for the user in `error`.
struct TimeRangeOptions {
    static std::optional<double> parseDate(
        std::string_view option, std::string const& text, std::string& error);
    static std::optional<double> parseSpan(
        std::string_view option, std::string const& text, std::string& error);
};
