/*
 * Drives the shared Application through an offscreen window system and checks how events, calls
 * from other threads, actions and termination pass through its main loop. Posted events wait in a
 * queue until nextEventMatchingMask takes them or settle lets the loop deliver them, so the tests
 * post first, check that nothing has happened yet, and then settle. The small view and delegate
 * classes record what reaches them, for the tests to compare afterwards.
 */
#include "tests/support/OffscreenTest.h"
#include <platform/gui/ApplicationDelegate.h>
#include <platform/gui/Button.h>
#include <platform/gui/WindowDelegate.h>
#include <thread>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// Remembers the events that reached it.
class EventLog : public View {
public:
    void mouseDown(Event const& event) override { heard.push_back(event.type); }
    void mouseDragged(Event const& event) override { heard.push_back(event.type); }
    void mouseUp(Event const& event) override { heard.push_back(event.type); }
    std::vector<Event::Type> heard;
};

class ClosingDelegate : public WindowDelegate {
public:
    void windowWillClose(Notification const&) override { ++closes; }
    int closes { 0 };
};

class Terminator : public ApplicationDelegate {
public:
    // Closing the window from inside run() makes it the last window closed while the loop is
    // going, which leads to the question the next method answers. `window` must be set before
    // run() is called, as it is used here without a null check.
    void applicationDidFinishLaunching(Notification const&) override
    {
        launched = true;
        window->close();
    }
    bool applicationShouldTerminateAfterLastWindowClosed(Application&) override { return true; }
    std::shared_ptr<Window> window;
    bool launched { false };
};

} // namespace

using ApplicationTest = OffscreenTest;

TEST_F(ApplicationTest, NestedLoopTakesMatchingEventsAndLeavesTheRestInOrder)
{
    auto window = Window::make({ 0, 0, 100, 100 }, Window::Titled);
    window->makeKeyAndOrderFront();
    auto log = std::make_shared<EventLog>();
    // make_shared only constructs the view, so its frame is set by hand. It fills the window's
    // content, so mouse events in the window land on it.
    log->initWithFrame({ 0, 0, 100, 100 });
    window->contentView()->addSubview(log);

    auto& application = Application::shared();
    // Queued before the loop runs, as a fast user's input is.
    system().postMouseEvent(*window, Event::Type::LeftMouseDown, { 10, 10 });
    system().postMouseEvent(*window, Event::Type::MouseMoved, { 11, 10 });
    system().postMouseEvent(*window, Event::Type::LeftMouseDragged, { 12, 10 });
    system().postMouseEvent(*window, Event::Type::KeyDown, { 12, 10 });
    system().postMouseEvent(*window, Event::Type::LeftMouseUp, { 12, 10 });
    uint64_t mask = Event::maskFor(Event::Type::LeftMouseUp) | Event::maskFor(Event::Type::LeftMouseDragged);
    // The mask is the union of two bits, 0x04 and 0x40, one for each type asked for.
    EXPECT_EQ(mask, 0x44u);

    // The press and the move stand ahead of the drag in the queue. They are passed over, not
    // dropped, and keep their places.
    auto first = application.nextEventMatchingMask(mask);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, Event::Type::LeftMouseDragged);
    auto second = application.nextEventMatchingMask(mask);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, Event::Type::LeftMouseUp);
    // The press, the move and the key event are left. The next call finds no match among them and
    // gives up after its timeout of 0.01.
    EXPECT_EQ(application.queuedEventCount(), 3u);
    EXPECT_FALSE(application.nextEventMatchingMask(mask, 0.01)) << "nothing more comes";
    EXPECT_TRUE(log->heard.empty()) << "nothing was delivered while the nested loop ran";

    // With the nested loop over, the ordinary loop hands out the three remaining events.
    settle();
    EXPECT_EQ(log->heard, std::vector<Event::Type>({ Event::Type::LeftMouseDown }))
        << "the rest went to the window in order; the moved and key events had no taker";
    EXPECT_EQ(application.queuedEventCount(), 0u);
}

TEST_F(ApplicationTest, PerformOnMainThreadKeepsEachThreadsOrderAndNeverWaits)
{
    std::vector<std::pair<int, int>> done;
    {
        // The inner scope matters: each jthread joins as the vector is destroyed, so all 800 calls
        // have been posted when it ends. If posting waited for the main thread, the join would
        // never return. The blocks run later on the main thread, so `done` needs no lock.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, &done] {
                for (int i = 0; i < 200; ++i)
                    Application::performOnMainThread([t, i, &done] { done.emplace_back(t, i); });
            });
        }
    }
    EXPECT_TRUE(done.empty()) << "nothing runs until the main loop does";
    settle();
    ASSERT_EQ(done.size(), 800u);
    // Threads may interleave freely, but each one's numbers must come as 0, 1, 2 and so on.
    // next[t] holds the number due from thread t, and it is set from i, so one gap is not reported
    // again for each later call.
    std::vector<int> next(4, 0);
    for (auto [t, i] : done) {
        EXPECT_EQ(i, next[size_t(t)]) << "thread " << t;
        next[size_t(t)] = i + 1;
    }
}

TEST_F(ApplicationTest, CloseTravelsTheResponderChainToTheWindow)
{
    // Declared before the window, so that it outlives this test's hold on the window that points
    // to it.
    ClosingDelegate delegate;
    auto window = Window::make({ 100, 100, 200, 100 }, Window::Titled);
    window->setDelegate(&delegate);
    auto button = View::make<Button>({ 10, 10, 30, 20 });
    // No target is set, so the action has to find its own way from the button up to the window,
    // which answers "close".
    button->setAction("close");
    window->contentView()->addSubview(button);
    window->makeKeyAndOrderFront();

    // A press that leaves the button sends nothing.
    system().postMouseEvent(*window, Event::Type::LeftMouseDown, { 120, 120 });
    // The window's origin is at 100, 100, so the button covers 110 to 140 across and 110 to 130
    // up. The press at 120, 120 is inside it and 180, 180 is outside, though still in the window.
    system().postMouseEvent(*window, Event::Type::LeftMouseDragged, { 180, 180 });
    EXPECT_TRUE(window->isVisible());
    system().postMouseEvent(*window, Event::Type::LeftMouseUp, { 180, 180 });
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(button->isHighlighted());

    click(*window, { 120, 120 });
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(delegate.closes, 1);
    // The same action sent with no target now finds nobody, and sendAction says so by returning
    // false.
    EXPECT_FALSE(Application::shared().sendAction("close", nullptr, nullptr))
        << "no window is left to answer it";
}

TEST_F(ApplicationTest, TerminatesAfterTheLastWindowWhenTheDelegateSaysSo)
{
    Terminator delegate;
    delegate.window = Window::make({ 0, 0, 50, 50 }, Window::Titled);
    delegate.window->makeKeyAndOrderFront();
    auto& application = Application::shared();
    application.setDelegate(&delegate);
    EXPECT_EQ(application.run(), 0);
    // The application is shared between tests and the delegate lives on this stack, so the pointer
    // is taken back before it dangles.
    application.setDelegate(nullptr);
    EXPECT_TRUE(delegate.launched);
    EXPECT_FALSE(application.isRunning());
}
