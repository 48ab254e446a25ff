#pragma once

class ApplicationDelegate;

// The program's application object: it runs the main thread's run loop and
// tells its delegate when launching is done, from inside that loop. One per
// process; run() and terminate() are called on the main thread only (other
// threads ask for termination through RunLoop::performOnMainThread). The
// delegate outlives the application.
class Application {
public:
    explicit Application(ApplicationDelegate& delegate)
        : m_delegate(delegate)
    { }

    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    // Runs until terminate(); answers the program's exit status.
    int run();
    // Tells the delegate, then stops the main run loop, so that run() returns.
    void terminate();

    bool isRunning() const { return m_running; }

private:
    ApplicationDelegate& m_delegate;
    bool m_running { false };
};
