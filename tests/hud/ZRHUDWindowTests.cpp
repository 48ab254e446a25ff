/*
 * Covers what HUD windows and panels set up for themselves and how they react to the pointer, the
 * keyboard and resizing. awakeFromNib adds the close button and its hover zone to the content
 * view, and the name of the button's image is how the tests see whether it is lit. Some tests call
 * the window's handlers directly, others post events and need settle() before looking at the
 * result. A panel that should be visible is given its content view first, then awakened, then
 * ordered front.
 */
#include "tests/support/Canvas.h"
#include "tests/support/OffscreenTest.h"
#include <hud/ZRHUDPanel.h>
#include <hud/ZRHUDResizer.h>
#include <hud/ZRHUDView.h>
#include <hud/ZRHUDWindow.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/Image.h>
#include <platform/gui/Application.h>
#include <platform/gui/Button.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

using ZRHUDWindowTest = OffscreenTest;

namespace {

// Sends the window a tracking event for its hover zone, as the window does
// when the pointer crosses the zone.
void cross(Window& window, int32_t tag, bool entering)
{
    Event event;
    event.type = entering ? Event::Type::MouseEntered : Event::Type::MouseExited;
    // The window reacts only to the number of its own hover zone, so a test can send a foreign one
    // and expect no change.
    event.trackingNumber = tag;
    event.window = &window;
    if (entering)
        window.mouseEntered(event);
    else
        window.mouseExited(event);
}

std::string imageOf(Button const& button)
{
    // A button without an image gives a readable word in the failure message instead of a null
    // pointer being followed.
    return button.image() ? button.image()->name() : "none";
}

} // namespace

TEST_F(ZRHUDWindowTest, CentredBorderlessClearAndFloatingWhateverWasAsked)
{
    // Both classes get the same request, and the title bar, close box and resizing asked for are
    // dropped by both.
    for (bool panel : { false, true }) {
        std::shared_ptr<Window> window;
        if (panel)
            window = Window::make<ZRHUDPanel>(
                { 100, 100, 300, 200 }, Window::Titled | Window::Closable | Window::Resizable);
        else
            window = Window::make<ZRHUDWindow>(
                { 100, 100, 300, 200 }, Window::Titled | Window::Closable | Window::Resizable);
        ASSERT_TRUE(window);
        // Centred on the 800 × 600 screen: (800 - 300) / 2 = 250 and (600 - 200) / 2 = 200. The
        // requested origin of (100, 100) is not used.
        EXPECT_EQ(window->frame(), Rect(250, 200, 300, 200)) << panel;
        EXPECT_EQ(window->styleMask(), uint32_t(Window::Borderless));
        EXPECT_FALSE(window->isOpaque());
        EXPECT_FALSE(window->hasShadow());
        ASSERT_TRUE(window->backgroundColor());
        EXPECT_TRUE(window->backgroundColor()->isEqual(*Color::clearColor()));
        EXPECT_EQ(window->level(), Window::floatingLevel);
        EXPECT_TRUE(window->canBecomeKeyWindow());
        // The one difference between the two classes in this test: the window may become main, the
        // panel may not.
        EXPECT_EQ(window->canBecomeMainWindow(), !panel);
        window->makeKeyAndOrderFront();
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_EQ(window->isMainWindow(), !panel) << "a panel is never main";
        window->orderOut();
    }
}

TEST_F(ZRHUDWindowTest, CloseButtonAndHoverZoneSitInTheTopLeftCorner)
{
    auto window = Window::make<ZRHUDPanel>({ 0, 0, 300, 200 }, Window::Borderless);
    EXPECT_FALSE(window->closeButton()) << "nothing before awakeFromNib or addCloseButton";
    window->awakeFromNib();
    auto const& button = window->closeButton();
    ASSERT_TRUE(button);
    // 3 points in from the left and the top: 200 - 13 - 3 = 184.
    EXPECT_EQ(button->frame(), Rect(3, 184, 13, 13));
    // Shares the button's origin and height but is 24 wide, so it reaches 11 points beyond the
    // button's right edge.
    EXPECT_EQ(window->hoverZoneRect(), Rect(3, 184, 24, 13));
    EXPECT_EQ(button->superview(), window->contentView().get());
    EXPECT_EQ(button->buttonType(), Button::Type::MomentaryChange);
    EXPECT_EQ(imageOf(*button), "closebtn");
    ASSERT_TRUE(button->alternateImage());
    EXPECT_EQ(button->alternateImage()->name(), "closebtn_pressed");
    EXPECT_FALSE(button->isBordered());
    EXPECT_EQ(button->focusRingType(), Button::FocusRingType::Hidden);
    EXPECT_EQ(button->action(), "close");
    // No target is set, so the close action is looked up along the responder chain when the button
    // is pressed.
    EXPECT_EQ(button->target(), nullptr);
    EXPECT_EQ(button->autoresizingMask(), 12u);
    EXPECT_NE(window->zoneTrackingTag(), 0);

    // The button follows the top-left corner; the zone stays where it was.
    window->setFrame({ 0, 0, 300, 260 }, false);
    EXPECT_EQ(button->frame(), Rect(3, 244, 13, 13));

    auto second = Window::make<ZRHUDWindow>({ 0, 0, 100, 50 }, Window::Borderless);
    second->addCloseButton();
    EXPECT_EQ(second->closeButton()->frame(), Rect(3, 34, 13, 13));
    // A tag of 0 stands for no hover zone.
    EXPECT_EQ(second->zoneTrackingTag(), 0) << "addCloseButton alone adds no hover zone";
}

TEST_F(ZRHUDWindowTest, TheCloseButtonLightsAsThePartsTableSays)
{
    auto window = Window::make<ZRHUDPanel>({ 0, 0, 300, 200 }, Window::Borderless);
    window->setDelegate(window.get());
    window->awakeFromNib();
    auto other = Window::make<ZRHUDWindow>({ 0, 0, 100, 100 }, Window::Borderless);
    auto tag = window->zoneTrackingTag();
    auto const& button = *window->closeButton();
    window->makeKeyAndOrderFront();

    struct Step {
        char const* what;
        std::function<void()> act;
        char const* image;
    };
    // The order matters, since each step starts from the image and key state the one before it
    // left. Losing key status keeps the highlight, while gaining it puts the plain image back even
    // though the last crossing was an entry.
    Step const steps[] = {
        { "pointer enters the zone", [&] { cross(*window, tag, true); }, "closebtn_highlight" },
        { "pointer leaves while key", [&] { cross(*window, tag, false); }, "closebtn" },
        { "another tag is ignored", [&] { cross(*window, tag + 1000, true); }, "closebtn" },
        { "pointer enters again", [&] { cross(*window, tag, true); }, "closebtn_highlight" },
        { "another window becomes key", [&] { other->makeKeyAndOrderFront(); }, "closebtn_highlight" },
        { "pointer leaves while not key", [&] { cross(*window, tag, false); }, "closebtn" },
        { "pointer enters while not key", [&] { cross(*window, tag, true); }, "closebtn_highlight" },
        { "the window becomes key again", [&] { window->makeKeyWindow(); }, "closebtn" },
    };
    for (auto const& step : steps) {
        step.act();
        EXPECT_EQ(imageOf(button), step.image) << step.what;
    }

    // Through real pointer moves: right of the button, inside the zone.
    system().postMouseEvent(
        *window, Event::Type::MouseMoved, { window->frame().x() + 20, window->frame().y() + 190 });
    settle();
    // x = 20 is past the button, which ends at 16, but within the zone, which ends at 27; y = 190
    // lies between 184 and 197.
    EXPECT_EQ(imageOf(button), "closebtn_highlight");
    system().postMouseEvent(
        *window, Event::Type::MouseMoved, { window->frame().x() + 100, window->frame().y() + 100 });
    settle();
    EXPECT_EQ(imageOf(button), "closebtn");
}

TEST_F(ZRHUDWindowTest, ImagesAreRegisteredOncePerNameFromTheLibrarysResources)
{
    // A panel is made before the lookups, because the HUD classes are what registers these images
    // under their names.
    auto panel = Window::make<ZRHUDPanel>({ 0, 0, 10, 10 }, Window::Borderless);
    std::shared_ptr<Image> first[4];
    // The order is relied on below: index 0 is the 13-point close button and index 3 the 11-point
    // grip image.
    char const* names[] = { "closebtn", "closebtn_highlight", "closebtn_pressed", "growbox" };
    for (int i = 0; i < 4; ++i) {
        first[i] = Image::imageNamed(names[i]);
        ASSERT_TRUE(first[i]) << names[i];
        EXPECT_TRUE(first[i]->isValid()) << first[i]->path();
        EXPECT_NE(first[i]->path().find("/share/ZRHUDControls/"), std::string::npos) << first[i]->path();
        EXPECT_EQ(first[i]->path().find("/.."), std::string::npos) << "a plain path: " << first[i]->path();
    }
    EXPECT_EQ(first[0]->size(), Size(13, 13));
    EXPECT_EQ(first[3]->size(), Size(11, 11));
    // Making the other class must not register the images again. The comparison that follows is
    // between pointers, so an equal image loaded a second time would fail it.
    auto window = Window::make<ZRHUDWindow>({ 0, 0, 10, 10 }, Window::Borderless);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Image::imageNamed(names[i]), first[i]) << "the second class keeps the first's " << names[i];
}

TEST_F(ZRHUDWindowTest, TheCloseButtonClosesTheWindowThroughTheResponderChain)
{
    auto window = Window::make<ZRHUDPanel>({ 0, 0, 300, 200 }, Window::Borderless);
    auto hud = View::make<ZRHUDView>({ 0, 0, 300, 200 });
    window->setContentView(hud);
    // The button is added to whatever content view the window has at this moment, so the HUD view
    // has to be set first.
    window->awakeFromNib();
    window->makeKeyAndOrderFront();
    // (9, 190) is close to the middle of the button, which covers 3 to 16 across and 184 to 197
    // up.
    click(*window, { window->frame().x() + 9, window->frame().y() + 190 });
    EXPECT_FALSE(window->isVisible());
}

// The hover zone moves with the close button when the window is resized,
// by its grip or by the window manager.
TEST_F(ZRHUDWindowTest, AfterAResizeTheButtonStillLightsWhereItNowIs)
{
    auto window = Window::make<ZRHUDPanel>({ 0, 0, 300, 200 }, Window::Borderless);
    window->setContentView(View::make<ZRHUDView>({ 0, 0, 300, 200 }));
    window->setDelegate(window.get());
    window->awakeFromNib();
    window->setFrame({ 100, 100, 300, 200 }, false);
    window->makeKeyAndOrderFront();
    settle();
    auto const& button = *window->closeButton();
    // Measures from the top edge and reads the frame anew at each call, because the button keeps
    // its distance from the top while the frame changes.
    auto pointAt = [&](float x, float fromTop) {
        system().postMouseEvent(
            *window, Event::Type::MouseMoved, { window->frame().x() + x, window->frame().maxY() - fromTop });
        settle();
        return imageOf(button);
    };
    struct Step {
        char const* what;
        Rect frame;
    };
    for (auto [what, frame] : { Step { "taller, as by the grip", { 100, 40, 300, 260 } },
             Step { "shorter", { 100, 120, 240, 180 } },
             Step { "by the window manager", { 100, 60, 320, 240 } } }) {
        // Compared as text, since comparing the char pointers would compare addresses. This case
        // reports a frame through the window system's own entry point instead of asking for one.
        if (std::string_view(what) == "by the window manager")
            window->windowSystemDidMove(frame);
        else
            window->setFrame(frame, false);
        // For a height of 260 the button's top edge is at 257.
        EXPECT_EQ(button.frame().maxY(), frame.height() - 3) << what;
        EXPECT_EQ(pointAt(20, 9), "closebtn_highlight") << what << ": right of the button, in the zone";
        // Moving out again also puts the plain image back, so the next size starts unlit.
        EXPECT_EQ(pointAt(150, 80), "closebtn") << what;
    }
}

// Esc and Ctrl+W close a HUD window as its close button does (the delegate
// asked first); other keys and other modifiers do not.
TEST_F(ZRHUDWindowTest, EscapeAndControlWClose)
{
    struct Case {
        char const* what;
        std::string characters;
        uint32_t modifiers;
        bool closes;
    };
    // Esc counts only without modifiers. W needs Control and tolerates Shift but not Alt, and
    // because Shift turns the character into a capital, both w and W have to be accepted.
    Case const cases[] = {
        { "Esc", "\x1b", 0, true },
        { "Ctrl+W", "w", Event::ControlKeyMask, true },
        { "Ctrl+Shift+W", "W", Event::ControlKeyMask | Event::ShiftKeyMask, true },
        { "W alone", "w", 0, false },
        { "Alt+W", "w", Event::AlternateKeyMask, false },
        { "Ctrl+Alt+W", "w", Event::ControlKeyMask | Event::AlternateKeyMask, false },
        { "Ctrl+Esc", "\x1b", Event::ControlKeyMask, false },
        { "Q", "q", 0, false },
    };
    for (auto const& c : cases) {
        auto window = Window::make<ZRHUDPanel>({ 0, 0, 300, 200 }, Window::Borderless);
        window->setContentView(View::make<ZRHUDView>({ 0, 0, 300, 200 }));
        window->setDelegate(window.get());
        window->awakeFromNib();
        window->makeKeyAndOrderFront();
        // With the HUD view as first responder, the key is offered to the view first and has to
        // find its way on to the window.
        window->makeFirstResponder(window->contentView().get());
        settle();
        Event key;
        key.type = Event::Type::KeyDown;
        key.characters = c.characters;
        key.modifierFlags = c.modifiers;
        key.window = window.get();
        // Posted to the application and not handed to the window, so the key takes the ordinary
        // dispatch path.
        Application::shared().postEvent(key);
        settle();
        EXPECT_EQ(!window->isVisible(), c.closes) << c.what;
        window->orderOut();
    }
}

// The window manager is told the least size the grip allows, and the grip
// never goes below what the title bar, close button and grip need.
TEST_F(ZRHUDWindowTest, TheMinimumSizeIsWhatTheControlsNeed)
{
    struct Case {
        char const* what;
        Size given;
        Size minimum;
    };
    // Width and height are raised separately, each to the larger of what was given and what is
    // needed: { 10, 300 } gets the needed width and keeps its 300.
    Case const cases[] = {
        { "none given", { 0, 0 }, ZRHUDResizer::minimumWindowSize() },
        { "smaller than needed", { 10, 300 }, { ZRHUDResizer::minimumWindowSize().width, 300 } },
        { "larger", { 220, 148 }, { 220, 148 } },
    };
    for (auto const& c : cases) {
        auto window = Window::make<ZRHUDPanel>({ 0, 0, 300, 400 }, Window::Borderless);
        auto hud = View::make<ZRHUDView>({ 0, 0, 300, 400 });
        window->setContentView(hud);
        // Set before the two awakeFromNib calls, as they read the given size and raise it where it
        // is too small.
        window->setMinSize(c.given);
        window->awakeFromNib();
        hud->awakeFromNib();
        EXPECT_EQ(window->minSize(), c.minimum) << c.what;
        window->setFrame({ 100, 100, 300, 400 }, false);
        window->makeKeyAndOrderFront();
        settle();
        // The grip dragged far up and left.
        Point press { 100 + 300 - 10, 100 + 10 };
        // The press event below carries no position, so the pointer itself is placed on the grip.
        system().setMouseLocation(press);
        // The movement and the release are queued before mouseDown is called, because the grip
        // follows the drag within that call until the button is up. The frame is checked right
        // after it, without a settle().
        system().postMouseEvent(*window, Event::Type::LeftMouseDragged, { press.x - 1000, press.y + 1000 });
        system().postMouseEvent(*window, Event::Type::LeftMouseUp, { press.x - 1000, press.y + 1000 });
        Event down;
        down.type = Event::Type::LeftMouseDown;
        down.window = window.get();
        hud->resizer()->mouseDown(down);
        // A drag of 1000 points is more than the window's 300 by 400, so only the minimum size
        // stops it.
        EXPECT_EQ(window->frame().size, c.minimum) << c.what;
        // The window starts at y = 100 and is 400 high, so its top is at 500. Shrinking raises the
        // bottom edge and leaves the top in place.
        EXPECT_EQ(window->frame().maxY(), 500) << c.what << ": the top stays";
        window->orderOut();
    }
}
