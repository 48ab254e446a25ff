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

std::recursive_mutex& terminalMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

SystemLog::TerminalLine* terminalLine = nullptr;

} // namespace

void SystemLog::write(std::string_view line)
{
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            sink()(line);
            return;
        }
    }
    std::string text(line);
    ::syslog(LOG_NOTICE, "%s", text.c_str());
    if (text.empty() || text.back() != '\n')
        text += '\n';
    auto lock = lockTerminal();
    if (terminalLine)
        terminalLine->clearLine();
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
    if (terminalLine)
        terminalLine->redrawLine();
}

void SystemLog::writeToLoggerOnly(std::string_view line)
{
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            sink()(line);
            return;
        }
    }
    std::string text(line);
    ::syslog(LOG_NOTICE, "%s", text.c_str());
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
