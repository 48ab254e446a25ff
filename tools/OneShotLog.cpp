/*
 * Redirects log lines to the system log through one sink shared by the whole process, so the first
 * of two overlapping objects to end would end the redirection for both.
 */
#include "OneShotLog.h"
#include <platform/base/SystemLog.h>
#include <string>
#include <syslog.h>

using namespace Base;

OneShotLog::OneShotLog()
{
    // The line is passed as an argument to "%s", so a percent sign in it is not read as a format.
    // The copy gives the terminating null that a string_view may lack.
    SystemLog::setSink([](std::string_view line) { ::syslog(LOG_NOTICE, "%s", std::string(line).c_str()); });
}

OneShotLog::~OneShotLog()
{
    SystemLog::setSink(nullptr);
}
