/*
 * Expands a format in one left-to-right pass, taking arguments in order and ignoring surplus ones.
 * The argument's own type, not the specifier, decides how it is written.
 */
#include "Format.h"
#include <charconv>
#include <vector>

namespace Base {

namespace {

void appendArgument(std::string& out, FormatArgument const& argument)
{
    if (auto const* number = std::get_if<int64_t>(&argument)) {
        // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
        // of room.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
        out.append(buffer, result.ptr);
    } else {
        out += std::get<std::string_view>(argument);
    }
}

} // namespace

std::string formatString(std::string_view format, std::initializer_list<FormatArgument> arguments)
{
    std::string out;
    out.reserve(format.size() + 32);
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        size_t start = i;
        char specifier = format[++i];
        // Length modifiers are accepted and ignored: every integer is 64 bits here.
        while ((specifier == 'l' || specifier == 'h' || specifier == 'q') && i + 1 < format.size())
            specifier = format[++i];
        switch (specifier) {
        case '%':
            out += '%';
            break;
        case 'd':
        case 'i':
        case 'u':
        case '@':
            // With no argument left, the specifier simply vanishes from the output.
            if (next != arguments.end())
                appendArgument(out, *next++);
            break;
        default:
            // Widths land here too: %5d writes %5, then the d is copied as plain text and no
            // argument is used up.
            out.append(format.substr(start, i - start + 1));
            break;
        }
    }
    return out;
}

} // namespace Base
