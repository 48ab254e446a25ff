/*
 * Tests windows on an offscreen window system: screen placement, key and main state, delegate
 * messages, size limits, tracking rectangles, transparency, sheets and the moment of drawing.
 * Helpers write down the messages they receive or fill a known colour, and the tests compare those
 * records and the window's bitmap with expected values. Where events are posted, settle() has to
 * run before the records are read. The last test does without the fixture and installs and removes
 * its own window system.
 */
#include "tests/support/Canvas.h"
#include "tests/support/OffscreenTest.h"
#include <platform/gfx/Color.h>
#include <platform/gui/Panel.h>
#include <platform/gui/Screen.h>
#include <platform/gui/View.h>
#include <platform/gui/WindowDelegate.h>
#include <string>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// Writes down what its window tells it.
class RecordingDelegate : public WindowDelegate {
public:
    void windowDidBecomeKey(Notification const&) override { heard.push_back("did become key"); }
    void windowDidResignKey(Notification const&) override { heard.push_back("did resign key"); }
    void windowWillClose(Notification const&) override { heard.push_back("will close"); }
    std::vector<std::string> heard;
};

// Remembers the tracking events it is sent.
class TrackingOwner : public Responder {
public:
    void mouseEntered(Event const& event) override
    {
        // The number is the one addTrackingRect returned, which lets one owner tell several
        // rectangles apart.
        heard.push_back("entered " + std::to_string(event.trackingNumber));
    }
    void mouseExited(Event const& event) override
    {
        heard.push_back("exited " + std::to_string(event.trackingNumber));
    }
    std::vector<std::string> heard;
};

class FillView : public View {
public:
    void drawRect(Rect const& dirty) override
    {
        // Fills just the dirty part, so a pixel turns blue only where drawing was asked for.
        Color::colorWithDeviceRed(0, 0, 1, 1)->set();
        rectFill(dirty);
    }
};

} // namespace

using WindowTest = OffscreenTest;

TEST_F(WindowTest, ScreenFrameIsNonFlippedAndWindowsCentreOnIt)
{
    auto screen = Screen::mainScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->frame(), Rect(0, 0, 800, 600));
    system().setMainScreenFrame({ 0, 0, 1024, 768 });
    EXPECT_EQ(Screen::mainScreen()->frame(), Rect(0, 0, 1024, 768));

    auto window = Window::make({ 10, 20, 300, 200 }, Window::Titled);
    EXPECT_EQ(window->frame(), Rect(10, 20, 300, 200));
    // The content view is as large as the frame: a titled window gives up no room for its title
    // here.
    EXPECT_EQ(window->contentView()->frame(), Rect(0, 0, 300, 200));
    window->center();
    // Exactly the middle: (1024 - 300) / 2 = 362 and (768 - 200) / 2 = 284.
    EXPECT_EQ(window->frame(), Rect(362, 284, 300, 200));
}

TEST_F(WindowTest, KeyAndMainStatesFollowWhatEachWindowMayBecome)
{
    struct Case {
        char const* name;
        std::shared_ptr<Window> window;
        bool key;
        bool main;
    };
    Case const cases[] = {
        { "titled window", Window::make({ 0, 0, 100, 100 }, Window::Titled), true, true },
        { "borderless window", Window::make({ 0, 0, 100, 100 }, Window::Borderless), false, false },
        { "titled panel", Window::make<Panel>({ 0, 0, 100, 100 }, Window::Titled), true, false },
    };
    for (auto const& c : cases) {
        // The call shows the window in every case, but whether it becomes key or main depends on
        // its kind: the borderless window gets neither state, the panel becomes key without
        // becoming main.
        c.window->makeKeyAndOrderFront();
        EXPECT_TRUE(c.window->isVisible()) << c.name;
        EXPECT_EQ(c.window->isKeyWindow(), c.key) << c.name;
        EXPECT_EQ(c.window->isMainWindow(), c.main) << c.name;
        // Also clears the way for the next case, which should not find this window still key.
        c.window->orderOut();
        EXPECT_FALSE(c.window->isKeyWindow()) << c.name;
    }
}

TEST_F(WindowTest, DelegateHearsOfKeyChangesAndClosing)
{
    // Declared before the windows and so destroyed after them, since the windows are given plain
    // pointers.
    RecordingDelegate first;
    RecordingDelegate second;
    auto a = Window::make({ 0, 0, 100, 100 }, Window::Titled);
    auto b = Window::make({ 200, 0, 100, 100 }, Window::Titled);
    a->setDelegate(&first);
    b->setDelegate(&second);
    a->makeKeyAndOrderFront();
    b->makeKeyAndOrderFront();
    a->close();
    b->close();
    // The first window resigns when the second becomes key, so its own closing brings no further
    // resignation. The second is still key when it closes and hears of the closing before it
    // resigns.
    EXPECT_EQ(first.heard, std::vector<std::string>({ "did become key", "did resign key", "will close" }));
    EXPECT_EQ(second.heard, std::vector<std::string>({ "did become key", "will close", "did resign key" }));
    // Closing takes the windows off the application's list even though a and b still own them.
    EXPECT_TRUE(Application::shared().windows().empty());
}

TEST_F(WindowTest, SizeLimitsAreKeptNotEnforcedBySetFrame)
{
    auto window = Window::make({ 0, 0, 300, 200 }, Window::Titled | Window::Resizable);
    window->setMinSize({ 200, 100 });
    window->setMaxSize({ 600, 400 });
    EXPECT_EQ(window->minSize(), Size(200, 100));
    EXPECT_EQ(window->maxSize(), Size(600, 400));
    window->setFrame({ 0, 0, 50, 50 }, false);
    EXPECT_EQ(window->frame(), Rect(0, 0, 50, 50)) << "the caller limits the size, as the resize grip does";
}

TEST_F(WindowTest, TrackingRectanglesTellTheirOwnerWithTheirTags)
{
    auto window = Window::make({ 100, 100, 200, 100 }, Window::Titled);
    window->makeKeyAndOrderFront();
    TrackingOwner owner;
    // The last argument says whether the pointer is taken to be inside at the start: false here,
    // true for the other rectangle.
    auto zone = window->contentView()->addTrackingRect({ 3, 84, 24, 13 }, &owner, nullptr, false);
    auto other = window->contentView()->addTrackingRect({ 150, 10, 20, 20 }, &owner, nullptr, true);
    EXPECT_NE(zone, other);
    EXPECT_NE(zone, 0);

    // Screen position less the window's origin: (120 - 100, 190 - 100) = (20, 90), inside the
    // zone, which spans 3 to 27 across and 84 to 97 up. The next move lands at x = 40, beyond 27.
    system().postMouseEvent(*window, Event::Type::MouseMoved, { 120, 190 }); // (20, 90) in the window
    system().postMouseEvent(*window, Event::Type::MouseMoved, { 140, 190 }); // right of the zone
    settle();
    // The second rectangle was assumed inside; the first move finds it is not.
    EXPECT_EQ(owner.heard,
        std::vector<std::string>({ "entered " + std::to_string(zone), "exited " + std::to_string(other),
            "exited " + std::to_string(zone) }));

    // Registered in the window's coordinates: a resize does not move it.
    owner.heard.clear();
    window->setFrame({ 100, 50, 300, 150 }, true);
    // The window's origin is now (100, 50), so y is 140 - 50 = 90 as before.
    system().postMouseEvent(*window, Event::Type::MouseMoved, { 120, 140 }); // (20, 90) again
    settle();
    EXPECT_EQ(owner.heard, std::vector<std::string>({ "entered " + std::to_string(zone) }));

    owner.heard.clear();
    window->contentView()->removeTrackingRect(zone);
    // This is (60, 20) in the window, outside both rectangles. The pointer was last in the zone,
    // so the zone would report an exit if it were still registered.
    system().postMouseEvent(*window, Event::Type::MouseMoved, { 160, 70 });
    settle();
    EXPECT_TRUE(owner.heard.empty());
}

TEST_F(WindowTest, ANonOpaqueWindowWithAClearBackgroundShowsOnlyItsViews)
{
    auto window = Window::make({ 0, 0, 40, 30 }, Window::Borderless);
    window->setOpaque(false);
    window->setBackgroundColor(Color::clearColor());
    auto view = std::make_shared<FillView>();
    view->initWithFrame({ 10, 10, 10, 10 });
    window->contentView()->addSubview(view);
    window->orderFront();
    window->displayIfNeeded();
    auto const* bitmap = OffscreenWindowSystem::bitmapOf(*window);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(15, 15), { 0, 0, 1, 1 }));
    // Outside the view nothing is painted, so the pixel keeps an alpha of 0.
    EXPECT_EQ(bitmap->pixelAt(5, 5).alpha, 0);

    // No display call follows: changing the background has to mark the window for drawing by
    // itself, and settle() carries that out.
    window->setBackgroundColor(Color::colorWithCalibratedWhite(1, 1));
    settle();
    EXPECT_TRUE(pixelIs(OffscreenWindowSystem::bitmapOf(*window)->pixelAt(5, 5), { 1, 1, 1, 1 }));
}

TEST_F(WindowTest, SheetsAttachAndDetach)
{
    auto parent = Window::make({ 100, 100, 400, 300 }, Window::Titled);
    parent->makeKeyAndOrderFront();
    auto sheet = Window::make<Panel>({ 0, 0, 200, 100 }, Window::Titled);
    parent->beginSheet(sheet);
    EXPECT_EQ(parent->attachedSheet(), sheet.get());
    EXPECT_EQ(sheet->sheetParent(), parent.get());
    // The sheet's own origin is replaced: x is 100 + (400 - 200) / 2 = 200, and y is the parent's
    // top of 400 less the sheet's height of 100.
    EXPECT_EQ(sheet->frame(), Rect(200, 300, 200, 100)) << "hung from the middle of the parent's top";
    EXPECT_TRUE(sheet->isKeyWindow());
    // Ending the sheet also hides it and gives the key state back to the parent.
    parent->endSheet(sheet.get());
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(parent->isKeyWindow());
}

// A system whose windows draw when asked draws nothing while the
// application displays its windows, and the whole picture once it is asked
// for it; a window invalidated since draws again when asked again.
TEST(OffscreenWindowSystem, WindowsThatDrawWhenAskedDrawOnlyThen)
{
    struct CountingView : FillView {
        void drawRect(Rect const& dirty) override
        {
            ++draws;
            FillView::drawRect(dirty);
        }
        int draws { 0 };
    };
    // Must come before the window is made, so that the window belongs to this system.
    OffscreenWindowSystem::install({ 0, 0, 800, 600 }, OffscreenWindowSystem::Drawing::WhenAsked);
    auto window = Window::make({ 0, 0, 40, 30 }, Window::Borderless);
    auto view = std::make_shared<CountingView>();
    view->initWithFrame({ 10, 10, 10, 10 });
    window->contentView()->addSubview(view);
    window->orderFront();
    window->displayIfNeeded();
    // Several turns of the run loop, so that drawing put off to a later turn would show up in the
    // count.
    for (int i = 0; i < 5; ++i)
        RunLoop::main().runPending();
    EXPECT_EQ(view->draws, 0);

    auto const* bitmap = OffscreenWindowSystem::bitmapOf(*window);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(view->draws, 1);
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(15, 15), { 0, 0, 1, 1 }));
    // Nothing was invalidated since the last request, so the finished picture serves again.
    OffscreenWindowSystem::bitmapOf(*window);
    EXPECT_EQ(view->draws, 1);

    view->setNeedsDisplay(true);
    window->displayIfNeeded();
    // The invalidation is kept, not acted on, until the bitmap is requested below.
    EXPECT_EQ(view->draws, 1);
    OffscreenWindowSystem::bitmapOf(*window);
    EXPECT_EQ(view->draws, 2);

    window->orderOut();
    // There is no fixture to do this; the window is taken off the screen first, while its system
    // is still installed.
    WindowSystem::setShared(nullptr);
}
