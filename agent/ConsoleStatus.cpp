/*
 * Picks the status variant for a descriptor and gives both variants their shared output routine.
 */
#include "ConsoleStatus.h"
#include "PlainConsoleStatus.h"
#include "TerminalConsoleStatus.h"
#include <cerrno>
#include <unistd.h>

using namespace Base;

std::unique_ptr<ConsoleStatus> ConsoleStatus::create(int fd)
{
    if (::isatty(fd))
        return std::make_unique<TerminalConsoleStatus>(fd);
    return std::make_unique<PlainConsoleStatus>(fd);
}

void ConsoleStatus::write(std::string_view text) const
{
    // After a short write, say 3 of 10 bytes, the loop sends the remaining 7.
    while (!text.empty()) {
        auto written = ::write(m_fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(size_t(written));
    }
}
