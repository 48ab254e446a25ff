#pragma once

class Application;

// What a program does with its application object's life: told once when
// launching is done and once before the application terminates, each time on
// the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching(Application&) = 0;
    virtual void applicationWillTerminate(Application&) { }
};
