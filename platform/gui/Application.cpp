/*
 * Runs the main thread's loop and passes input, actions and drawing through it. postEvent() fills
 * one queue with two readers: drainEvents(), run from an idle source, hands events to their
 * windows, while nextEventMatchingMask() picks out those a nested loop waits for. The drain stands
 * back while m_nestedLoops is above zero, and the outermost nested loop schedules it again when it
 * leaves. Windows to be drawn collect as weak references until displayWindows() takes the list.
 * m_windows holds strong references to the windows on screen, while the key and main windows are
 * plain pointers that windowWillGo() must clear.
 */
#include "Application.h"
#include "ApplicationDelegate.h"
#include "InterfaceFile.h"
#include "View.h"
#include "Window.h"
#include "WindowDelegate.h"
#include "WindowSystem.h"
#include "internal/GLibRunLoopBackend.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glib.h>
#include <platform/base/Bundle.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/RunLoop.h>
#include <platform/base/UserDefaults.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(Application, "NSApplication", Never)

std::shared_ptr<Application> const& Application::sharedPointer()
{
    // Lives as long as the process: windows and views refer to it until the end.
    // Its main loop waits where the window systems' sources are.
    static auto* application = [] {
        GLibRunLoopBackend::installOnMainRunLoop();
        return new std::shared_ptr<Application>(new Application);
    }();
    return *application;
}

Application& Application::shared()
{
    return *sharedPointer();
}

bool Application::setOutlet(std::string_view name, std::shared_ptr<Object> const& value)
{
    if (name != "delegate")
        return false;
    auto* delegate = dynamic_cast<ApplicationDelegate*>(value.get());
    // A value that is not an ApplicationDelegate is refused and the old delegate stays. Null is
    // accepted and clears it.
    if (value && !delegate)
        return false;
    m_delegate = delegate;
    return true;
}

int Application::run()
{
    m_running = true;
    m_terminating = false;
    // Queued first, so the delegate hears of the launch only once the loop
    // is running and can take work from other threads.
    performOnMainThread([this] {
        // Work queued earlier may already have called terminate(), which clears m_running; the
        // launch is then not announced.
        if (m_delegate && m_running)
            m_delegate->applicationDidFinishLaunching(
                { "NSApplicationDidFinishLaunchingNotification", this, nullptr });
    });
    RunLoop::main().run();
    m_running = false;
    return 0;
}

void Application::terminate(Object*)
{
    if (!m_running)
        return;
    if (m_delegate)
        m_delegate->applicationWillTerminate({ "NSApplicationWillTerminateNotification", this, nullptr });
    // Cleared before the windows go: windowDidOrderOut() asks the delegate about closing the last
    // window while this is true, and would queue another terminate().
    m_running = false;
    // Makes nextEventMatchingMask() give up, so that nested loops unwind and the main loop can
    // return.
    m_terminating = true;
    // The windows leave the screen with the program.
    auto windows = m_windows;
    // Walks a copy, because windowDidOrderOut() erases from m_windows, which would invalidate the
    // iterators.
    for (auto const& window : windows)
        window->orderOut();
    RunLoop::main().stop();
}

void Application::activateIgnoringOtherApps(bool ignoringOtherApps)
{
    if (auto* system = WindowSystem::shared().valueOr(nullptr))
        system->activate(ignoringOtherApps);
}

void Application::performOnMainThread(std::function<void()> work)
{
    RunLoop::performOnMainThread(std::move(work));
}

std::optional<Event> Application::nextEventMatchingMask(uint64_t mask, double timeout)
{
    // Holds back drainEvents(), which would otherwise deliver the events awaited here. It is a
    // count because a handler run below may start a nested loop of its own.
    ++m_nestedLoops;
    auto* context = g_main_context_default();
    // In microseconds of the monotonic clock: a timeout of 0.25 ends 250000 after now. An infinite
    // one becomes G_MAXINT64, for which no timer is made below.
    gint64 deadline = std::isfinite(timeout) ? g_get_monotonic_time() + gint64(timeout * 1e6) : G_MAXINT64;
    std::optional<Event> found;
    while (true) {
        for (auto it = m_events.begin(); it != m_events.end();) {
            if (!(mask & Event::maskFor(it->event.type))) {
                ++it;
                continue;
            }
            // A matching event whose window has been destroyed is dropped and the search goes on;
            // an event that never had a window is still returned.
            bool windowGone = it->event.window && it->window.expired();
            if (!windowGone) {
                found = it->event;
                if (auto* system = WindowSystem::shared().valueOr(nullptr))
                    system->eventWillBeHandled(*found);
            }
            it = m_events.erase(it);
            if (found)
                break;
        }
        if (found || m_terminating)
            break;
        gint64 now = g_get_monotonic_time();
        // Checked after the queue was searched, so a timeout of zero still takes an event that is
        // already queued, but does not wait.
        if (now >= deadline)
            break;
        guint timer = 0;
        if (deadline != G_MAXINT64) {
            // Wakes the blocking iteration below at the deadline. With 400 microseconds left the
            // division gives 0, which is raised to 1 millisecond so that the loop sleeps instead
            // of spinning.
            GSource* source = g_timeout_source_new(guint(std::max<gint64>(1, (deadline - now) / 1000)));
            g_source_set_callback(
                source, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
            timer = g_source_attach(source, context);
            // The context took its own reference when the source was attached, so this one is
            // given up.
            g_source_unref(source);
        }
        g_main_context_iteration(context, TRUE);
        if (timer) {
            // A timer that fired has already removed itself, so it is looked up by its id. One
            // that did not fire is destroyed here, or each pass would leave another behind.
            if (auto* source = g_main_context_find_source_by_id(context, timer))
                g_source_destroy(source);
        }
    }
    --m_nestedLoops;
    // What the nested loop left is the main loop's again.
    if (!m_events.empty() && m_nestedLoops == 0)
        scheduleDrain();
    return found;
}

void Application::postEvent(Event const& event)
{
    // The event has just a plain window pointer; the weak reference beside it tells later whether
    // that window still exists. The window must be alive when the event is posted.
    QueuedEvent queued { event, {} };
    if (event.window)
        queued.window = event.window->weak_from_this();
    m_events.push_back(std::move(queued));
    scheduleDrain();
}

void Application::scheduleDrain()
{
    if (m_drainQueued)
        return;
    m_drainQueued = true;
    // An idle source of its own, so that a nested loop run from an event
    // handler does not stand in the way of other work queued for the main
    // thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) {
            shared().drainEvents();
            return gboolean(G_SOURCE_REMOVE);
        },
        nullptr, nullptr);
}

void Application::drainEvents()
{
    // Cleared before any event is delivered, so that a handler that posts another can schedule a
    // new drain.
    m_drainQueued = false;
    while (m_nestedLoops == 0 && !m_events.empty()) {
        auto queued = std::move(m_events.front());
        // Taken off the queue before delivery, as the handler may post events or run a nested loop
        // that changes the queue.
        m_events.pop_front();
        if (auto* system = WindowSystem::shared().valueOr(nullptr))
            system->eventWillBeHandled(queued.event);
        if (queued.event.window) {
            auto window = queued.window.lock();
            if (!window)
                continue;
            window->sendEvent(queued.event);
        } else {
            sendEvent(queued.event);
        }
    }
    // Draws after the whole batch, so that changes made by several events can share one drawing.
    displayWindows();
}

void Application::sendEvent(Event const& event)
{
    if (!event.window)
        return;
    // The strong reference keeps the window alive until it has handled the event, even if the
    // handler closes it.
    auto window = event.window->weak_from_this().lock();
    if (window)
        window->sendEvent(event);
}

bool Application::sendAction(std::string_view action, Object* target, Object* sender)
{
    auto perform = [&](Responder* responder) {
        if (!responder || !responder->respondsToAction(action))
            return false;
        responder->performAction(action, sender);
        return true;
    };
    if (target)
        return perform(dynamic_cast<Responder*>(target));
    std::vector<Window*> windows;
    if (m_keyWindow)
        windows.push_back(m_keyWindow);
    // A window that is both key and main is asked once.
    if (m_mainWindow && m_mainWindow != m_keyWindow)
        windows.push_back(m_mainWindow);
    for (auto* window : windows) {
        // The first responder's chain runs up through the views to the window.
        for (auto* responder = window->firstResponder(); responder; responder = responder->nextResponder()) {
            // The action may have closed the window, so the search ends here without touching the
            // window or responder again.
            if (perform(responder))
                return true;
        }
        if (perform(window) || perform(dynamic_cast<Responder*>(window->delegate())))
            return true;
    }
    return perform(this) || perform(dynamic_cast<Responder*>(m_delegate));
}

ErrorOr<void> Application::loadMainInterface(std::string const& name)
{
    auto path = Bundle::mainBundle().resourcePath() + "/interfaces/" + name + ".xml";
    auto loaded = InterfaceFile::load(path, { { "application", sharedPointer() } });
    if (loaded.isError())
        return std::move(loaded).error();
    auto file = std::move(loaded).value();
    std::vector<std::shared_ptr<Window>> shown;
    for (auto const& object : file->allObjects()) {
        if (auto window = objectCast<Window>(object); window && window->isVisibleAtLaunch())
            shown.push_back(window);
    }
    // Stored before any window is shown, so that code run by the showing finds mainInterface()
    // set. When loading fails, the earlier interface stays.
    m_mainInterface = std::move(file);
    for (auto const& window : shown)
        window->makeKeyAndOrderFront();
    return {};
}

void Application::setMainInterface(std::unique_ptr<InterfaceFile> file)
{
    m_mainInterface = std::move(file);
}

void Application::windowDidOrderIn(Window& window)
{
    auto pointer = window.weak_from_this().lock();
    // A window ordered in again is not listed twice, and one that no shared pointer owns is not
    // listed at all.
    if (pointer && std::find(m_windows.begin(), m_windows.end(), pointer) == m_windows.end())
        m_windows.push_back(std::move(pointer));
}

void Application::windowDidOrderOut(Window& window)
{
    auto it
        = std::find_if(m_windows.begin(), m_windows.end(), [&](auto const& w) { return w.get() == &window; });
    // A window that is not listed, such as one ordered out twice, does not make the delegate be
    // asked again.
    if (it == m_windows.end())
        return;
    // The window may go with this reference; it is dropped last.
    auto keep = std::move(*it);
    m_windows.erase(it);
    bool anyVisible
        = std::any_of(m_windows.begin(), m_windows.end(), [](auto const& w) { return w->isVisible(); });
    if (!anyVisible && m_running && m_delegate
        && m_delegate->applicationShouldTerminateAfterLastWindowClosed(*this)) {
        // After the current event, as the platform does.
        performOnMainThread([] { shared().terminate(nullptr); });
    }
}

void Application::windowWillGo(Window& window)
{
    if (m_keyWindow == &window)
        m_keyWindow = nullptr;
    if (m_mainWindow == &window)
        m_mainWindow = nullptr;
}

void Application::setKeyWindow(Window* window)
{
    if (m_keyWindow == window)
        return;
    auto* old = m_keyWindow;
    // Changed before either window is told, so that both see the new key window while they
    // respond.
    m_keyWindow = window;
    if (old)
        old->resignKeyWindow();
    if (window)
        window->becomeKeyWindow();
}

void Application::setMainWindow(Window* window)
{
    m_mainWindow = window;
}

void Application::windowNeedsDisplay(Window& window)
{
    m_windowsToDisplay.push_back(window.weak_from_this());
    if (m_displayQueued)
        return;
    m_displayQueued = true;
    // Drawing waits until the loop has nothing more urgent to do.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer) {
            shared().displayWindows();
            return gboolean(G_SOURCE_REMOVE);
        },
        nullptr, nullptr);
}

void Application::displayWindows()
{
    // The flag and the list are reset before drawing, so that a window that asks again while it
    // draws goes into a new list with a new idle source, not into the one being walked.
    m_displayQueued = false;
    auto windows = std::move(m_windowsToDisplay);
    m_windowsToDisplay.clear();
    for (auto const& weak : windows) {
        if (auto window = weak.lock())
            window->displayIfNeeded();
    }
}

int applicationMain(int argc, char** argv, std::string const& interfaceName)
{
    std::string program = argc > 0 ? argv[0] : "program";
    // Shortens the name for the messages below: "/opt/bin/viewer" becomes "viewer", and a name
    // without a slash stays whole.
    if (auto slash = program.rfind('/'); slash != std::string::npos)
        program = program.substr(slash + 1);
    // Leaves out the program's name; with an argc of 0 the range is empty.
    UserDefaults::standardUserDefaults().setArguments(
        std::vector<std::string>(argv + std::min(argc, 1), argv + argc));

    if (auto system = WindowSystem::shared(); system.isError()) {
        std::fprintf(stderr,
            "%s: cannot show windows: %s (a display is needed, or QUORVEL_UI_BACKEND=offscreen)\n",
            program.c_str(), system.error().text().c_str());
        return 1;
    }
    auto& application = Application::shared();
    if (auto loaded = application.loadMainInterface(interfaceName); loaded.isError()) {
        std::fprintf(
            stderr, "%s: cannot load its interface: %s\n", program.c_str(), loaded.error().text().c_str());
        return 1;
    }
    return application.run();
}

} // namespace GUI
