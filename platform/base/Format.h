#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace Base {

// Fills a format in the platform's style: %d (and %i, %ld) takes an
// integer, %@ a text, %% writes a percent sign. Formats may come from
// translation catalogues, so the arguments are typed values, not a varargs
// list: a format that asks for more arguments than it got, or for the other
// kind, still produces text and never reads past what it was given. Unknown
// specifiers are written as they stand.
using FormatArgument = std::variant<int64_t, std::string_view>;

std::string formatString(std::string_view format, std::initializer_list<FormatArgument> arguments);

} // namespace Base
