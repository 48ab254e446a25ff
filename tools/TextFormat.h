#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A battery's time estimate: hours and minutes, or "not available" for the
// negative values that say there is none.
std::string timeEstimate(double seconds);
// The model identifier without the length character in front of it;
// nothing for the text that says there is none.
std::optional<std::string> bareMachineType(std::string_view machineType);
// Text for a terminal: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted(std::string_view text);
// Text from a file for a terminal, as it is but for control characters (C0,
// DEL and C1), which are escaped ("\x1b", "\u009b"), so that no text can
// move the cursor, clear the screen or set the window's title.
std::string terminalText(std::string_view text);
