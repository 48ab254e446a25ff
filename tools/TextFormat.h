#pragma once

#include <cstdint>
#include <optional>
#include <platform/base/StringUtils.h>
#include <string>
#include <string_view>

// A battery's time estimate: hours and minutes, or "not available" for the
// negative values that say there is none.
std::string timeEstimate(double seconds);
// The model identifier without the length character in front of it;
// nothing for the text that says there is none.
std::optional<std::string> bareMachineType(std::string_view machineType);
using Base::terminalText;

// Text for a terminal: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted(std::string_view text);
