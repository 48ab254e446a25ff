#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Base {

// The system log: each line goes to the system logger and to standard
// error, as the platform's own logging does. Tests install a capture to see
// the lines instead.
class SystemLog {
public:
    using Sink = std::function<void(std::string_view)>;

    static void write(std::string_view line);
    // To the system logger (or the capture) only: a line kept for the log's
    // readers where the program tells the person at the terminal in words
    // of its own. False when a capture took the line.
    static bool writeToLoggerOnly(std::string_view line);
    // Replaces the destination of all lines; an empty sink restores the default.
    static void setSink(Sink);
    // Put before each line's copy on standard error (the system logger
    // names the program itself), for a command-line program whose messages
    // all start with its name: "quorvel monitor: ". Empty by default.
    static void setTerminalPrefix(std::string);

    // A line that a program keeps on the terminal and redraws in place, such
    // as a spinner beside a status. While a log line goes to standard error
    // the line is cleared first and drawn again below it. Its owner draws
    // while holding lockTerminal(), so that a log line written from another
    // thread never lands inside a half-drawn line.
    class TerminalLine {
    public:
        virtual ~TerminalLine() = default;
        virtual void clearLine() = 0;
        virtual void redrawLine() = 0;
    };
    // One line at a time; null when it goes.
    static void setTerminalLine(TerminalLine*);
    [[nodiscard]] static std::unique_lock<std::recursive_mutex> lockTerminal();
};

} // namespace Base
