#pragma once

#include <functional>
#include <string_view>

// The system log: each line goes to the system logger and to standard
// error, as the platform's own logging does. Tests install a capture to see
// the lines instead.
class SystemLog {
public:
    using Sink = std::function<void(std::string_view)>;

    static void write(std::string_view line);
    // Replaces the destination of all lines; an empty sink restores the default.
    static void setSink(Sink);
};
