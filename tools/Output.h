#pragma once

#include "Arguments.h"
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Standard output in large writes: text gathers in memory and goes out when
// a megabyte has gathered, when flush() is called and when the buffer is
// destroyed. Commands write their data through one buffer and nothing else,
// so exports stay fast and lines never interleave.
class OutputBuffer {
public:
    explicit OutputBuffer(int fd = 1)
        : m_fd(fd)
    {
        m_pending.reserve(threshold);
    }
    ~OutputBuffer() { flush(); }

    OutputBuffer(OutputBuffer const&) = delete;
    OutputBuffer& operator=(OutputBuffer const&) = delete;

    OutputBuffer& operator<<(std::string_view text)
    {
        // A text as long as the buffer goes out as it is, without a copy.
        if (m_pending.empty() && text.size() >= threshold) {
            writeAll(text);
            return *this;
        }
        m_pending.append(text);
        if (m_pending.size() >= threshold)
            flush();
        return *this;
    }
    OutputBuffer& operator<<(char c)
    {
        m_pending.push_back(c);
        if (m_pending.size() >= threshold)
            flush();
        return *this;
    }

    // Answers false once a write has failed (a closed pipe, a full disk).
    bool flush();
    bool hasFailed() const { return m_failed; }
    // The errno of the failed write.
    int error() const { return m_error; }

private:
    static constexpr size_t threshold = size_t(1) << 20;

    void writeAll(std::string_view);

    int m_fd { 1 };
    std::string m_pending;
    bool m_failed { false };
    int m_error { 0 };
};

// Flushes what is left and answers the exit status of a command that has
// done its work: 0, or 1 after telling on standard error that the output
// could not be written. An empty command name reports as the tool itself.
int finishOutput(OutputBuffer&, std::string_view command = {});
// "cannot write to standard output: No space left on device".
std::string writeErrorMessage(OutputBuffer const&);

// "quorvel: message" on standard error, or "quorvel COMMAND: message"; the
// message's control characters but its line ends are escaped, as it may name
// outside input (which callers escape whole, line ends included).
void printError(std::string_view message);
void printError(std::string_view command, std::string_view message);

// The options as help shows them: "  --name VALUE   description", the
// descriptions lined up.
void writeOptionTable(std::span<Option const>, OutputBuffer&);
