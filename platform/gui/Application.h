#pragma once

#include "Event.h"
#include "Responder.h"
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <platform/base/Error.h>
#include <string>
#include <vector>

namespace GUI {

class ApplicationDelegate;
class InterfaceFile;
class Window;

// The program's application object: it runs the main thread's run loop (the
// same loop that carries timers, udev and D-Bus sources), delivers input
// events to windows in order, keeps the windows on screen, knows the key and
// main windows, and sends actions along the responder chain. One per
// process, made on first use; everything but performOnMainThread() runs on
// the main thread. The delegate is a back-link (the interface file that
// made it keeps it alive).
class Application : public Responder {
    QUORVEL_CLASS(Application, Responder)

public:
    static Application& shared();
    static std::shared_ptr<Application> const& sharedPointer();

    ApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }
    bool setOutlet(std::string_view, std::shared_ptr<Base::Object> const&) override;

    // Tells the delegate that launching finished, from inside the loop, and
    // runs the loop until terminate(). Answers the exit status.
    int run();
    bool isRunning() const { return m_running; }
    // Tells the delegate, then stops the loop, so that run() returns.
    void terminate(Base::Object* sender = nullptr);
    // Brings the program's windows to the front and the key window the keyboard.
    void activateIgnoringOtherApps(bool);

    // Queues work for the main thread, after the work queued before it; any
    // thread may call it, and it never waits.
    static void performOnMainThread(std::function<void()>);

    // Takes the first queued event whose type is in the mask, waiting for one
    // (up to the timeout, in seconds) while the loop handles everything else;
    // events of other types stay queued, in order, for the main loop.
    // Nothing when the time is up or the application terminates.
    std::optional<Event> nextEventMatchingMask(
        uint64_t mask, double timeout = std::numeric_limits<double>::infinity());
    // Queues an event for its window (the window system's input, or a test's).
    void postEvent(Event const&);
    size_t queuedEventCount() const { return m_events.size(); }
    // Delivers an event to its window now.
    void sendEvent(Event const&);

    // Sends the action to the target, or, with no target, to the first object
    // of the responder chain that answers it: the key window's first
    // responder and the views above it, the key window and its delegate, the
    // main window likewise, the application and its delegate.
    bool sendAction(std::string_view action, Base::Object* target, Base::Object* sender);

    Window* keyWindow() const { return m_keyWindow; }
    Window* mainWindow() const { return m_mainWindow; }
    std::vector<std::shared_ptr<Window>> const& windows() const { return m_windows; }

    // Loads the program's main interface file ("interfaces/<name>.xml" in
    // the main bundle's resources) with the application as the external
    // object "application", keeps it as long as the application lives, and
    // shows the windows that ask to be visible at launch. False, with the
    // reason, when the file does not load.
    Base::ErrorOr<void> loadMainInterface(std::string const& name);
    // The interface file the program was started with; it lives as long as
    // the application.
    void setMainInterface(std::unique_ptr<InterfaceFile>);
    InterfaceFile* mainInterface() const { return m_mainInterface.get(); }

    // For Window.
    void windowDidOrderIn(Window&);
    void windowDidOrderOut(Window&);
    void windowWillGo(Window&);
    void setKeyWindow(Window*);
    void setMainWindow(Window*);
    void windowNeedsDisplay(Window&);

private:
    Application() = default;
    void scheduleDrain();
    void drainEvents();
    void displayWindows();

    struct QueuedEvent {
        Event event;
        std::weak_ptr<Window> window;
    };

    ApplicationDelegate* m_delegate { nullptr };
    bool m_running { false };
    bool m_terminating { false };
    bool m_drainQueued { false };
    bool m_displayQueued { false };
    int m_nestedLoops { 0 };
    std::deque<QueuedEvent> m_events;
    std::vector<std::shared_ptr<Window>> m_windows;
    std::vector<std::weak_ptr<Window>> m_windowsToDisplay;
    Window* m_keyWindow { nullptr };
    Window* m_mainWindow { nullptr };
    std::unique_ptr<InterfaceFile> m_mainInterface;
};

// A program's main: takes "-Key value" settings from the arguments, loads
// the program's main interface file ("interfaces/<name>.xml" in the main
// bundle's resources) with the application as the external object
// "application", shows the windows that ask to be visible at launch, and
// runs. Says why on standard error and answers 1 when there is no window
// system or the file does not load.
int applicationMain(int argc, char** argv, std::string const& interfaceName);

} // namespace GUI
