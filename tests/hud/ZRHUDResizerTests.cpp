/*
 * Tests the grip that resizes a panel from its bottom-right corner, first its fixed properties and
 * then whole drags. A drag is played by queueing pointer events and calling mouseDown directly,
 * which works through the queue itself until the button is released.
 */
#include "tests/support/OffscreenTest.h"
#include <hud/ZRHUDPanel.h>
#include <hud/ZRHUDResizer.h>
#include <platform/gfx/Image.h>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

using ZRHUDResizerTest = OffscreenTest;

TEST_F(ZRHUDResizerTest, KeepsItsCornerAndTheGrowboxImage)
{
    auto panel = Window::make<ZRHUDPanel>({ 0, 0, 10, 10 }, Window::Borderless); // registers the images
    auto grip = View::make<ZRHUDResizer>({ 289, 0, 11, 11 });
    EXPECT_EQ(grip->autoresizingMask(), 33u);
    ASSERT_TRUE(grip->resizer());
    EXPECT_EQ(grip->resizer(), Image::imageNamed("growbox"));
    EXPECT_EQ(grip->resizerSize(), Size(11, 11));
}

TEST_F(ZRHUDResizerTest, DraggingResizesWithTheTopLeftCornerFixedWithinTheLimits)
{
    struct Case {
        char const* what;
        std::vector<Point> drags; // pointer moves from the press, in order
        Rect frame;
    };
    // A window at (100, 300, 400, 200), at least 200 × 100, at most 600 × 400;
    // the grip is pressed at (495, 305).
    Case const cases[] = {
        { "50 right, 30 down", { { 20, -10 }, { 50, -30 } }, { 100, 270, 450, 230 } },
        { "300 right, 300 down", { { 300, -300 } }, { 100, 100, 600, 400 } },
        { "up past the minimum height", { { 0, 150 } }, { 100, 400, 400, 100 } },
        { "left past the minimum width", { { -250, 0 } }, { 100, 300, 200, 200 } },
    };
    for (auto const& c : cases) {
        auto window = Window::make<ZRHUDPanel>({ 0, 0, 400, 200 }, Window::Borderless);
        window->setFrame({ 100, 300, 400, 200 }, false);
        window->setMinSize({ 200, 100 });
        window->setMaxSize({ 600, 400 });
        // Sits at the bottom right, 400 - 11 = 389. The press at (495, 305) is (395, 5) in the
        // window and so lands on it.
        auto grip = View::make<ZRHUDResizer>({ 389, 0, 11, 11 });
        window->contentView()->addSubview(grip);
        window->makeKeyAndOrderFront();
        settle();

        Point press { 495, 305 };
        // By the time the press is handled the pointer has moved on: the
        // resize still counts from the press.
        system().setMouseLocation({ press.x + 3, press.y - 2 });
        // Offsets count from the press, not from the previous move: 20 and then 50 widen the
        // window by 50, not 70.
        for (auto drag : c.drags)
            system().postMouseEvent(
                *window, Event::Type::LeftMouseDragged, { press.x + drag.x, press.y + drag.y });
        // A key press meanwhile stays queued for later.
        system().postMouseEvent(*window, Event::Type::KeyDown, press);
        // Must be queued before mouseDown is called, because the release is what ends the drag.
        system().postMouseEvent(
            *window, Event::Type::LeftMouseUp, { press.x + c.drags.back().x, press.y + c.drags.back().y });
        Event down;
        down.type = Event::Type::LeftMouseDown;
        down.window = window.get();
        down.locationOnScreen = press;
        grip->mouseDown(down);
        // The top stays at 300 + 200 = 500, so y is 500 less the new height. Dragging 30 down
        // gives a height of 230 and y = 270; dragging 150 up would leave 50, which the minimum
        // raises to 100, so y = 400.
        EXPECT_EQ(window->frame(), c.frame) << c.what;
        EXPECT_EQ(window->frame().maxY(), 500) << c.what << ": the top edge stays";
        EXPECT_EQ(Application::shared().queuedEventCount(), 1u) << "the key press is still queued";
        // Lets the queued key press be handled before the window goes, so the next case starts
        // with an empty queue.
        settle();
        window->orderOut();
    }
}
