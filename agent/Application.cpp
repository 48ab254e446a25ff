#include "Application.h"
#include "ApplicationDelegate.h"
#include <platform/base/RunLoop.h>

int Application::run()
{
    auto& runLoop = RunLoop::main();
    // Queued first, so the delegate hears of the launch only once the loop
    // is running and can take work from other threads.
    RunLoop::performOnMainThread([this] { m_delegate.applicationDidFinishLaunching(*this); });
    m_running = true;
    runLoop.run();
    m_running = false;
    return 0;
}

void Application::terminate()
{
    if (!m_running)
        return;
    m_running = false;
    m_delegate.applicationWillTerminate(*this);
    RunLoop::main().stop();
}
