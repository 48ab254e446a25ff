#pragma once

#include "ProgressIndicator.h"
#include "StatusLabel.h"
#include <memory>
#include <string_view>

// The progress indicator and status label of a program that has no window
// yet: each status text becomes a line of its own on a file descriptor
// (standard output). A terminal also gets a spinner beside the current
// status while the animation runs (TerminalConsoleStatus); anything else
// gets the plain lines only, without control characters (PlainConsoleStatus).
//
// Used on the main thread only. The descriptor is borrowed, not closed. A
// failed write (a reader that went away) is ignored: showing progress never
// stops the work it shows.
class ConsoleStatus : public ProgressIndicator, public StatusLabel {
public:
    // Chooses the variant by whether the descriptor is a terminal.
    static std::unique_ptr<ConsoleStatus> create(int fd);

protected:
    explicit ConsoleStatus(int fd)
        : m_fd(fd)
    { }

    void write(std::string_view) const;

    int m_fd { -1 };
};
