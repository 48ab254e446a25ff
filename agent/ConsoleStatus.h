#pragma once

#include <memory>
#include <string_view>

// The progress and status of a program shown on a file descriptor (standard
// output), beside its window or instead of it when there is no display:
// each status text becomes a line of its own. A terminal also gets a spinner beside the current
// status while the animation runs (TerminalConsoleStatus); anything else
// gets the plain lines only, without control characters (PlainConsoleStatus).
//
// Used on the main thread only. The descriptor is borrowed, not closed. A
// failed write (a reader that went away) is ignored: showing progress never
// stops the work it shows.
class ConsoleStatus {
public:
    // Chooses the variant by whether the descriptor is a terminal.
    static std::unique_ptr<ConsoleStatus> create(int fd);

    virtual ~ConsoleStatus() = default;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual void setText(std::string_view) = 0;

protected:
    explicit ConsoleStatus(int fd)
        : m_fd(fd)
    { }

    void write(std::string_view) const;

    int m_fd { -1 };
};
