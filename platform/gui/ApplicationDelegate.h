#pragma once

#include <platform/base/Notification.h>

namespace GUI {

class Application;

// What a program does at the turns of its application's life; each message
// comes on the main thread. The notifications carry the application as
// their object.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // Once, from inside the main loop, when launching is done.
    virtual void applicationDidFinishLaunching(Base::Notification const&) { }
    // Once, before the main loop stops.
    virtual void applicationWillTerminate(Base::Notification const&) { }
    // Asked when the last visible window has closed.
    virtual bool applicationShouldTerminateAfterLastWindowClosed(Application&) { return false; }
};

} // namespace GUI
