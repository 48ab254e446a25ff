/*
 * Hands each log line to an installed sink, which then takes it alone, or else to syslog and,
 * through write(), to standard error. The sink has its own mutex; the prefix and the kept terminal
 * line share another, and write() lets go of the first before it takes the second.
 */
#include "SystemLog.h"
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace Base {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

SystemLog::Sink& sink()
{
    static SystemLog::Sink current;
    return current;
}

// Recursive, so that a thread drawing under lockTerminal() can still call write().
std::recursive_mutex& terminalMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

SystemLog::TerminalLine* terminalLine = nullptr;

std::string& terminalPrefix()
{
    static std::string prefix;
    return prefix;
}

} // namespace

void SystemLog::write(std::string_view line)
{
    if (!writeToLoggerOnly(line))
        return;
    std::string text(line);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    auto lock = lockTerminal();
    text.insert(0, terminalPrefix());
    if (terminalLine)
        terminalLine->clearLine();
    // Prefix, text and newline go out in one call, between clearing the kept line and redrawing
    // it.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
    if (terminalLine)
        terminalLine->redrawLine();
}

bool SystemLog::writeToLoggerOnly(std::string_view line)
{
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            // Runs with the mutex held, so a sink must not log or call setSink() itself.
            sink()(line);
            return false;
        }
    }
    ::syslog(LOG_NOTICE, "%s", std::string(line).c_str());
    return true;
}

void SystemLog::setTerminalPrefix(std::string prefix)
{
    auto lock = lockTerminal();
    terminalPrefix() = std::move(prefix);
}

void SystemLog::setTerminalLine(TerminalLine* line)
{
    auto lock = lockTerminal();
    terminalLine = line;
}

std::unique_lock<std::recursive_mutex> SystemLog::lockTerminal()
{
    return std::unique_lock(terminalMutex());
}

void SystemLog::setSink(Sink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

} // namespace Base
