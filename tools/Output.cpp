/*
 * Carries the tool's two streams: data gathers in an OutputBuffer and is written in large pieces,
 * while error messages go straight to standard error. The first failed write marks the buffer for
 * good, later text is dropped, and finishOutput() turns that mark into a message and an exit
 * status. Errors have their control characters escaped line by line before they are written.
 */
#include "Output.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <platform/base/StringUtils.h>
#include <string>
#include <unistd.h>
#include <vector>

bool OutputBuffer::flush()
{
    // The gathered text is cleared even after a failure, so a command that goes on writing does
    // not fill the memory.
    writeAll(m_pending);
    m_pending.clear();
    return !m_failed;
}

void OutputBuffer::writeAll(std::string_view text)
{
    size_t done = 0;
    // write() may take only part of the text: if 4 of 10 bytes go out, the next round starts at
    // byte 4 with 6 left. Once m_failed is set nothing more is written, so m_error keeps the first
    // cause.
    while (!m_failed && done < text.size()) {
        ssize_t written = ::write(m_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failed = true;
            // A write of zero bytes sets no errno; EIO gives the message a cause to name.
            m_error = written < 0 ? errno : EIO;
        } else {
            done += size_t(written);
        }
    }
}

namespace {

void writeError(std::string const& line)
{
    size_t done = 0;
    while (done < line.size()) {
        ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A failure on standard error has nowhere left to be told, so the rest of the line is
        // given up.
        if (written <= 0)
            return;
        done += size_t(written);
    }
}

} // namespace

namespace {

// Each line of the message with its control characters escaped: the lines
// are the message's own, what they name may come from outside.
std::string escapedLines(std::string_view message)
{
    std::string result;
    for (size_t start = 0;;) {
        auto end = message.find('\n', start);
        // On the last line `end` is npos and the length is far too large, which substr() cuts to
        // what remains. Splitting first keeps the message's own line ends from being escaped.
        result += Base::terminalText(message.substr(start, end - start));
        if (end == std::string_view::npos)
            return result;
        result += '\n';
        start = end + 1;
    }
}

} // namespace

void printError(std::string_view message)
{
    writeError("quorvel: " + escapedLines(message) + "\n");
}

void printError(std::string_view command, std::string_view message)
{
    writeError("quorvel " + std::string(command) + ": " + escapedLines(message) + "\n");
}

std::string writeErrorMessage(OutputBuffer const& output)
{
    return std::string("cannot write to standard output: ") + std::strerror(output.error());
}

int finishOutput(OutputBuffer& output, std::string_view command)
{
    // Also false when an earlier write failed and nothing is left to flush.
    if (output.flush())
        return 0;
    if (command.empty())
        printError(writeErrorMessage(output));
    else
        printError(command, writeErrorMessage(output));
    return 1;
}

void writeOptionTable(std::span<Option const> options, OutputBuffer& output)
{
    std::vector<std::string> names;
    size_t width = 0;
    for (auto const& option : options) {
        std::string name("--");
        name += option.name;
        if (option.value == Option::Value::Required) {
            name += ' ';
            name += option.valueName;
        }
        width = std::max(width, name.size());
        names.push_back(std::move(name));
    }
    // Beside "--separator S" (13), "--index N" (9) gets 13 - 9 + 3 = 7 spaces.
    for (size_t i = 0; i < names.size(); ++i)
        output << "  " << names[i] << std::string(width - names[i].size() + 3, ' ') << options[i].description
               << '\n';
}
