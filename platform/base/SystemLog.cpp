#include "SystemLog.h"
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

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
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

void SystemLog::setSink(Sink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}
