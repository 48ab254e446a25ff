/*
 * Exercises the HUD view, its balloon variant and the separator box without a real display.
 * Drawing tests render a view to a bitmap, may repaint a part of that same bitmap, and compare
 * pixels with y counted from the bottom. Drag tests post mouse events to a shown panel, call
 * settle() so that they are handled, and then compare the window's frame. Most of the setup goes
 * through HUDInPanel, which joins a panel and its view in the order that loading from an interface
 * file would.
 */
#include "tests/support/Canvas.h"
#include "tests/support/OffscreenTest.h"
#include <hud/ZRHUDBalloonView.h>
#include <hud/ZRHUDBox.h>
#include <hud/ZRHUDPanel.h>
#include <hud/ZRHUDResizer.h>
#include <hud/ZRHUDView.h>
#include <platform/base/SystemLog.h>
#include <platform/gfx/BezierPath.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gui/Button.h>
#include <platform/gui/InterfaceFile.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/ViewRenderer.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// The subviews that are grips, in order.
std::vector<std::shared_ptr<ZRHUDResizer>> gripsOf(View const& view)
{
    std::vector<std::shared_ptr<ZRHUDResizer>> grips;
    for (auto const& subview : view.subviews()) {
        // The order of the subviews is kept, which lets the tests tell the grip made with the view
        // (index 0) from the one awakeFromNib adds (index 1).
        if (auto grip = std::dynamic_pointer_cast<ZRHUDResizer>(subview))
            grips.push_back(grip);
    }
    return grips;
}

// A HUD view filling a HUD panel of the size, set up as from an interface file.
struct HUDInPanel {
    explicit HUDInPanel(Size size, std::string const& title = "")
    {
        panel = Window::make<ZRHUDPanel>({ 0, 0, size.width, size.height }, Window::Borderless);
        panel->setTitle(title);
        hud = View::make<ZRHUDView>({ 0, 0, size.width, size.height });
        // The view goes into the panel before awakeFromNib, because that call also turns on
        // mouse-moved events in the view's window.
        panel->setContentView(hud);
        hud->awakeFromNib();
    }
    // The panel at a frame of the screen, in front and key, as a drag finds it.
    ZRHUDPanel& showAt(Rect const& frame)
    {
        // A new panel centres itself on the screen, so the frame is set here to give the drags
        // known starting coordinates.
        panel->setFrame(frame, false);
        panel->makeKeyAndOrderFront();
        return *panel;
    }
    std::shared_ptr<ZRHUDPanel> panel;
    std::shared_ptr<ZRHUDView> hud;
};

// What the default colours look like in a bitmap. Tests that change a view's colours use them to
// recognise the pixels that were not repainted.
ExpectedColor const body { 0.12, 0.12, 0.12, 0.9 };
ExpectedColor const titleBar { 0.25, 0.25, 0.25, 0.9 };

} // namespace

using ZRHUDViewTest = OffscreenTest;

TEST_F(ZRHUDViewTest, DefaultsOnBothPathsIncludingTwoGrips)
{
    // The origin is not zero on purpose: a grip placed from the frame instead of the bounds would
    // come out shifted by (10, 20).
    auto view = View::make<ZRHUDView>({ 10, 20, 300, 200 });
    EXPECT_EQ(view->titleHeight(), 18);
    EXPECT_EQ(view->cornerRadius(), 8);
    EXPECT_EQ(view->alpha(), 0.9f) << "made in code, it has the HUD's colours too";
    ASSERT_TRUE(view->bodyColor());
    EXPECT_TRUE(view->bodyColor()->isEqual(*Color::colorWithCalibratedRed(0.12f, 0.12f, 0.12f, 0.9f)));
    ASSERT_TRUE(view->titleColor());
    EXPECT_TRUE(view->titleColor()->isEqual(*Color::colorWithCalibratedRed(0.25f, 0.25f, 0.25f, 0.9f)));
    EXPECT_FALSE(view->positionInitialized());
    auto grips = gripsOf(*view);
    ASSERT_EQ(grips.size(), 1u);
    // 11 points wide and 3 in from the right edge: 300 - 11 - 3 = 286.
    EXPECT_EQ(grips[0]->frame(), Rect(286, 3, 11, 11)) << "in the bounds, inside the rounded corner";
    EXPECT_FALSE(grips[0]->isHidden());

    view->awakeFromNib();
    EXPECT_EQ(view->alpha(), 0.9f);
    EXPECT_TRUE(view->bodyColor()->isEqual(*Color::colorWithCalibratedRed(0.12f, 0.12f, 0.12f, 0.9f)));
    EXPECT_TRUE(view->titleColor()->isEqual(*Color::colorWithCalibratedRed(0.25f, 0.25f, 0.25f, 0.9f)));
    grips = gripsOf(*view);
    ASSERT_EQ(grips.size(), 2u);
    // The second grip is inset by 6 instead of 3: 300 - 11 - 6 = 283.
    EXPECT_EQ(grips[1]->frame(), Rect(283, 6, 11, 11)) << "from the bounds";
    EXPECT_TRUE(grips[1]->isHidden());
    // After awakeFromNib resizer() names the hidden second grip, while the visible first one stays
    // among the subviews. Code that wants the visible grip has to take it from there.
    EXPECT_EQ(view->resizer(), grips[1]);

    auto balloon = View::make<ZRHUDBalloonView>({ 10, 20, 300, 200 });
    EXPECT_EQ(balloon->arrowHeight(), 40);
    // The balloon's body stands on its 40-point arrow, so the inset of 3 becomes y = 43, and the
    // inset of 6 below becomes 46.
    EXPECT_EQ(balloon->resizer()->frame(), Rect(286, 43, 11, 11));
    balloon->awakeFromNib();
    EXPECT_EQ(balloon->resizer()->frame(), Rect(283, 46, 11, 11));
    EXPECT_EQ(gripsOf(*balloon)[0]->frame(), Rect(286, 43, 11, 11)) << "only the new grip moves";
}

TEST_F(ZRHUDViewTest, BodyAndTitleBarInTheirColours)
{
    HUDInPanel hud({ 200, 100 });
    auto bitmap = ViewRenderer::render({ hud.hud.get() });
    // The body runs up to 82, the title bar from there to 100.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(100, 40), body));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(100, 81), body)) << "the row below the title bar";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(20, 82), titleBar)) << "the title bar's first row";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(20, 98), titleBar));
    EXPECT_EQ(bitmap->pixelAt(0, 0).alpha, 0) << "rounded bottom-left corner";
    EXPECT_EQ(bitmap->pixelAt(199, 99).alpha, 0) << "rounded top-right corner";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(199, 81), body)) << "square corner under the title bar";

    // Made in code, with no colours set by the program: the HUD's own, and
    // a partial redraw fills with the body's colour, not opaque black.
    auto bare = View::make<ZRHUDView>({ 0, 0, 200, 100 });
    auto made = ViewRenderer::render({ bare.get() });
    EXPECT_TRUE(pixelIs(made->pixelAt(100, 40), body));
    EXPECT_TRUE(pixelIs(made->pixelAt(20, 90), titleBar));
    ViewRenderer::redraw(*bare, { 50, 30, 20, 10 }, *made);
    EXPECT_TRUE(pixelIs(made->pixelAt(55, 35), body)) << "partly redrawn";
}

// A part of the body that reaches a rounded bottom corner (the grip
// redisplaying, say) keeps the corner round, in a HUD view and a balloon.
TEST_F(ZRHUDViewTest, APartialRedrawKeepsTheBottomCornersRound)
{
    HUDInPanel hud({ 200, 100 });
    auto balloonPanel = Window::make<ZRHUDPanel>({ 0, 0, 200, 150 }, Window::Borderless);
    auto balloon = View::make<ZRHUDBalloonView>({ 0, 0, 200, 150 });
    balloonPanel->setContentView(balloon);
    balloon->awakeFromNib();
    struct Case {
        char const* what;
        // Plain pointers, valid because the panel and the balloon above outlive the loop.
        ZRHUDView* view;
        Rect part;
        Point corner; // outside the rounded outline
        Point inside;
    };
    // Each part touches the corner it is checked against, and the strip along the bottom touches
    // both. The balloon's body begins at y = 40, so its bottom-right corner pixel is (199, 40) and
    // not (199, 0).
    Case const cases[] = {
        { "the grip's corner", hud.hud.get(), { 180, 0, 20, 20 }, { 199, 0 }, { 190, 10 } },
        { "the left corner", hud.hud.get(), { 0, 0, 20, 20 }, { 0, 0 }, { 10, 10 } },
        { "along the bottom", hud.hud.get(), { 0, 0, 200, 5 }, { 199, 0 }, { 100, 2 } },
        { "the balloon's grip corner", balloon.get(), { 180, 40, 20, 20 }, { 199, 40 }, { 190, 50 } },
    };
    for (auto const& c : cases) {
        auto bitmap = ViewRenderer::render({ c.view });
        // The corner has to be empty after the full drawing, otherwise the check after the redraw
        // would say nothing about the redraw.
        ASSERT_EQ(bitmap->pixelAt(int(c.corner.x), int(c.corner.y)).alpha, 0) << c.what;
        ViewRenderer::redraw(*c.view, c.part, *bitmap);
        EXPECT_EQ(bitmap->pixelAt(int(c.corner.x), int(c.corner.y)).alpha, 0) << c.what << ": still round";
        EXPECT_TRUE(pixelIs(bitmap->pixelAt(int(c.inside.x), int(c.inside.y)), body)) << c.what;
    }
}

// A HUD view away from its superview's origin has its visible grip inside
// itself, and the grip's stripes inside its rounded outline.
TEST_F(ZRHUDViewTest, TheVisibleGripSitsInsideTheOutline)
{
    auto container = View::make<View>({ 0, 0, 400, 300 });
    // Away from the origin, a grip placed in the superview's coordinates would start near x = 246,
    // beyond the view's width of 200. From the bounds it starts at 200 - 11 - 3 = 186.
    auto hud = View::make<ZRHUDView>({ 60, 40, 200, 120 });
    container->addSubview(hud);
    auto grip = gripsOf(*hud).front();
    EXPECT_TRUE(hud->bounds().containsRect(grip->frame())) << "inside the view";
    // The outline filled: the grip's corner pixels lie wholly inside it.
    Canvas canvas({ 200, 120 });
    Color::blackColor()->setFill();
    hud->outline()->fill();
    auto g = grip->frame();
    // The last pixel of the grip is maxX() - 1: it covers 186 to 196 while maxX() is 197. Alpha
    // 255 means the outline covers the pixel wholly, with no softened edge running through it.
    for (Point corner : { Point { g.minX(), g.minY() }, Point { g.maxX() - 1, g.minY() },
             Point { g.maxX() - 1, g.maxY() - 1 } })
        EXPECT_EQ(canvas.at(int(corner.x), int(corner.y)).alpha, 255) << corner.x << ", " << corner.y;
    auto bitmap = ViewRenderer::render({ hud.get() });
    EXPECT_EQ(bitmap->pixelAt(199, 0).alpha, 0) << "the corner stays round, the grip drawn";
}

TEST_F(ZRHUDViewTest, ARedrawInsideTheBodyIsOneFillOfThatRectangle)
{
    HUDInPanel hud({ 200, 100 });
    auto bitmap = ViewRenderer::render({ hud.hud.get() });
    // Half-transparent on purpose. Blended over the old body of alpha 0.9 it would give about
    // 0.95, so reading 0.5 shows that the old pixels were replaced.
    hud.hud->setBodyColor(Color::colorWithDeviceRed(1, 0, 0, 0.5f));
    hud.hud->setTitleColor(Color::colorWithDeviceRed(0, 0, 1, 1));
    // Both colours were changed beforehand, so a pixel in an old colour is one that this redraw
    // left alone.
    ViewRenderer::redraw(*hud.hud, { 50, 30, 20, 10 }, *bitmap);
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(55, 35), { 1, 0, 0, 0.5 })) << "replaced, alpha included";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(45, 35), body)) << "outside the dirty rectangle";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(20, 90), titleBar)) << "the title bar is not redrawn";
    EXPECT_EQ(bitmap->pixelAt(0, 0).alpha, 0);

    // Reaching into the title bar, the part is drawn in full: shapes and title.
    ViewRenderer::redraw(*hud.hud, { 10, 30, 30, 70 }, *bitmap);
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(20, 90), { 0, 0, 1, 1 }));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(20, 40), { 1, 0, 0, 0.5 }));
    // The part spans x 10 to 40, so x = 60 keeps its old colour even though the whole shapes were
    // drawn: the drawing is clipped to the part.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(60, 40), body)) << "outside the part";
}

TEST_F(ZRHUDViewTest, TheTitleIsWhiteOverABlackCopyOnePointLower)
{
    HUDInPanel hud({ 240, 60 }, "Battery");
    // The argument true asks for the black copy. A borderless panel names the font in a font
    // element, while the titled window below gets a font-family style.
    EXPECT_NE(
        hud.hud->titleMarkup(true).find("<font face=\"Lucida Grande\" color=\"#000000\"><b>Battery</b>"),
        std::string::npos)
        << "a borderless window does not answer setShowsToolbarButton:";
    auto titled = Window::make({ 0, 0, 240, 60 }, Window::Titled);
    titled->setTitle("a < b & c");
    auto inTitled = View::make<ZRHUDView>({ 0, 0, 240, 60 });
    titled->setContentView(inTitled);
    EXPECT_NE(inTitled->titleMarkup(false).find("font-family:'Lucida Grande'"), std::string::npos);
    // The title is placed inside markup, so < and & are escaped; left as they are, they could be
    // read as a tag or an entity.
    EXPECT_NE(inTitled->titleMarkup(false).find(">a &lt; b &amp; c<"), std::string::npos)
        << "the title is text";

    auto bitmap = ViewRenderer::render({ hud.hud.get() });
    // The starting values lie outside the scanned area, so the first match replaces them, and a
    // top of -1 afterwards means that nothing was found.
    int whiteTop = -1;
    int blackTop = -1;
    int whiteLeft = 1000;
    int whiteRight = -1;
    // Only the title bar is scanned: 60 - 18 = 42 is its first row.
    for (int y = 42; y < 60; ++y) {
        for (int x = 0; x < 240; ++x) {
            auto p = bitmap->pixelAt(x, y);
            // The bar's own red is 0.25, about 64 of 255, so the limits of 200 and 20 leave it out
            // of both the white and the black search.
            if (p.red > 200 && p.alpha > 200) {
                whiteTop = std::max(whiteTop, y);
                whiteLeft = std::min(whiteLeft, x);
                whiteRight = std::max(whiteRight, x);
            }
            if (p.red < 20 && p.alpha > 200)
                blackTop = std::max(blackTop, y);
        }
    }
    ASSERT_GE(whiteTop, 0) << "white text in the title bar";
    EXPECT_EQ(blackTop, whiteTop - 1) << "the black copy lies one point lower";
    // The middle of a 240-point view is 120. The slack of 2 allows for glyphs that do not fill
    // their advance evenly on both sides.
    EXPECT_NEAR((whiteLeft + whiteRight) / 2.0, 120, 2) << "centred";
}

TEST_F(ZRHUDViewTest, DraggingMovesTheWindowAndStops22PointsBelowTheTop)
{
    HUDInPanel hud({ 300, 200 });
    auto& window = hud.showAt({ 100, 100, 300, 200 });
    settle();
    // Pointer positions on the 800 × 600 screen, in order.
    system().postMouseEvent(window, Event::Type::LeftMouseDown, { 150.5f, 250 });
    // A drag without movement, which shows the truncation by itself.
    system().postMouseEvent(window, Event::Type::LeftMouseDragged, { 150.5f, 250 });
    settle();
    EXPECT_TRUE(hud.hud->positionInitialized());
    // The stored screen rectangle is shifted down by 22, so its top edge is -22 + 600 = 578. That
    // is the limit the window's top meets below.
    EXPECT_EQ(hud.hud->theScreen(), Rect(0, -22, 800, 600));
    // trunc(150.5) - 150.5 is -0.5, which takes x from 100 to 99.5.
    EXPECT_EQ(window.frame(), Rect(99.5f, 100, 300, 200)) << "the first drag moves by trunc(p) - p";
    system().postMouseEvent(window, Event::Type::LeftMouseDragged, { 160.7f, 260.2f });
    settle();
    // x moves by 160 - 150.5 = 9.5, from 99.5 to 109, and y by 260 - 250 = 10.
    EXPECT_EQ(window.frame(), Rect(109, 110, 300, 200))
        << "whole numbers of the pointer against its last place";
    // The fraction stays in the stored point, so the next movement is measured from 160.7 and not
    // from 160.
    EXPECT_EQ(hud.hud->mostRecentPoint(), Point(160.7f, 260.2f)) << "kept as it was";
    system().postMouseEvent(window, Event::Type::LeftMouseDragged, { 200, 600 });
    settle();
    // Unlimited, y would move by 600 - 260.2 = 339.8 and put the top near 650; it is held at 578
    // instead. Sideways the step is applied in full, 200 - 160.7 = 39.3.
    EXPECT_EQ(window.frame().maxY(), 578) << "22 points below the top";
    EXPECT_FLOAT_EQ(window.frame().x(), 109 + 39.3f);
    system().postMouseEvent(window, Event::Type::LeftMouseDragged, { -500, -700 });
    system().postMouseEvent(window, Event::Type::LeftMouseUp, { -500, -700 });
    settle();
    EXPECT_LT(window.frame().x(), 0) << "left and down are not limited";
    EXPECT_LT(window.frame().y(), 0);
    // Releasing the button clears the flag, so the next press starts a new drag.
    EXPECT_FALSE(hud.hud->positionInitialized());
}

// Every movement of a drag moves the HUD, the first one included.
TEST_F(ZRHUDViewTest, ADragMovesTheHUDFromThePress)
{
    struct Case {
        char const* what;
        std::vector<Point> moves;
        Point moved;
    };
    // The moves are offsets from the press and not from each other: 20 and then 40 ends at 40, not
    // at 60. The expected result is therefore the last move.
    Case const cases[] = {
        { "one movement", { { 40, 0 } }, { 40, 0 } },
        { "40 points in two steps", { { 20, 0 }, { 40, 0 } }, { 40, 0 } },
        { "down and left, then back a little", { { -30, -20 }, { -25, -10 } }, { -25, -10 } },
    };
    for (auto const& c : cases) {
        HUDInPanel hud({ 300, 200 });
        auto& window = hud.showAt({ 100, 100, 300, 200 });
        settle();
        Point press { 150, 250 };
        // The press, the movements and the release are queued together and handled in one
        // settle(), as they would be for a quick flick.
        system().postMouseEvent(window, Event::Type::LeftMouseDown, press);
        for (auto move : c.moves)
            system().postMouseEvent(
                window, Event::Type::LeftMouseDragged, { press.x + move.x, press.y + move.y });
        system().postMouseEvent(
            window, Event::Type::LeftMouseUp, { press.x + c.moves.back().x, press.y + c.moves.back().y });
        settle();
        EXPECT_EQ(window.frame(), Rect(100 + c.moved.x, 100 + c.moved.y, 300, 200)) << c.what;
        // Taken off the screen so that it cannot lie over the panel of the next case.
        window.orderOut();
    }
}

// A busy program handles a press after the pointer has moved on: the drag
// still counts from where the press happened.
TEST_F(ZRHUDViewTest, ADragCountsFromWhereThePressHappenedNotWhenItIsHandled)
{
    HUDInPanel hud({ 300, 200 });
    auto& window = hud.showAt({ 100, 100, 300, 200 });
    settle();
    // The events are built by hand and given straight to the view, which lets their position
    // differ from where the pointer is at that moment.
    auto event = [&](Event::Type type, Point onScreen) {
        Event e;
        e.type = type;
        e.window = &window;
        e.locationOnScreen = onScreen;
        return e;
    };
    // The pointer is already 2 points past the press at 150. Counted from the press the window
    // moves 190 - 150 = 40, to x = 140; counted from the pointer it would stop at 138.
    system().setMouseLocation({ 152, 250 });
    hud.hud->mouseDown(event(Event::Type::LeftMouseDown, { 150, 250 }));
    system().setMouseLocation({ 190, 250 });
    hud.hud->mouseDragged(event(Event::Type::LeftMouseDragged, { 190, 250 }));
    hud.hud->mouseUp(event(Event::Type::LeftMouseUp, { 190, 250 }));
    EXPECT_EQ(window.frame(), Rect(140, 100, 300, 200));
}

TEST_F(ZRHUDViewTest, WithASheetAttachedOnlyTheViewItselfIsHit)
{
    HUDInPanel hud({ 300, 200 });
    auto button = View::make<Button>({ 20, 20, 60, 24 });
    hud.hud->addSubview(button);
    EXPECT_EQ(hud.hud->hitTest({ 30, 30 }), button.get());
    hud.panel->makeKeyAndOrderFront();
    auto sheet = Window::make<ZRHUDPanel>({ 0, 0, 100, 50 }, Window::Borderless);
    hud.panel->beginSheet(sheet);
    // A hit on a subview is dropped while the sheet is attached, not passed on to the HUD view.
    EXPECT_EQ(hud.hud->hitTest({ 30, 30 }), nullptr);
    EXPECT_EQ(hud.hud->hitTest({ 150, 150 }), hud.hud.get());
    EXPECT_EQ(hud.hud->hitTest({ 294, 5 }), nullptr) << "the grip is not hit either";
    hud.panel->endSheet(sheet.get());
    EXPECT_EQ(hud.hud->hitTest({ 30, 30 }), button.get());
}

TEST_F(ZRHUDViewTest, ToolTipsResponderAndDebugRectangles)
{
    HUDInPanel hud({ 100, 50 });
    hud.hud->setToolTip("Battery at 84 %");
    EXPECT_EQ(hud.hud->toolTip(), "Battery at 84 %");
    // The text comes back even with null pointers and an arbitrary tag.
    EXPECT_EQ(hud.hud->stringForToolTip(nullptr, 7, { 1, 2 }, nullptr), "Battery at 84 %");
    EXPECT_TRUE(hud.hud->acceptsFirstResponder());
    EXPECT_TRUE(hud.hud->canBecomeKeyView());
    EXPECT_TRUE(hud.hud->isOpaque());
    EXPECT_TRUE(hud.panel->makeFirstResponder(hud.hud.get()));
    EXPECT_EQ(hud.panel->firstResponder(), hud.hud.get());
    EXPECT_TRUE(hud.panel->acceptsMouseMovedEvents()) << "asked for by awakeFromNib";

    std::vector<std::string> lines;
    SystemLog::setSink([&](std::string_view line) { lines.emplace_back(line); });
    hud.hud->debugRect({ 1, 2.5f, 30, 40 }, "grip");
    SystemLog::setSink({});
    // Position first, then size, each with six decimals.
    EXPECT_EQ(lines, std::vector<std::string>({ "grip: (1.000000, 2.500000, 30.000000, 40.000000)" }));
}

TEST_F(ZRHUDViewTest, TheBalloonsArrowPointsAtItsBottomLeftCorner)
{
    auto panel = Window::make<ZRHUDPanel>({ 0, 0, 200, 150 }, Window::Borderless);
    auto balloon = View::make<ZRHUDBalloonView>({ 0, 0, 200, 150 });
    panel->setContentView(balloon);
    balloon->awakeFromNib();
    // At a height of 150 the view divides into the arrow from 0 to 40, the body up to 132 and the
    // title bar of 18 on top.
    auto bitmap = ViewRenderer::render({ balloon.get() });
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(30, 35), body)) << "inside the arrow";
    // The arrow's point is at the bottom left and its side leans to the right going up, so at row
    // 35 the side has already passed x = 8.
    EXPECT_EQ(bitmap->pixelAt(8, 35).alpha, 0) << "left of the arrow's slanted side";
    EXPECT_EQ(bitmap->pixelAt(60, 20).alpha, 0) << "right of the arrow";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(100, 41), body)) << "the body starts at 40";
    EXPECT_EQ(bitmap->pixelAt(100, 38).alpha, 0);
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(100, 133), titleBar)) << "the title bar from 132";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(100, 131), body));
}

TEST_F(ZRHUDViewTest, TheBoxDrawsAGreyLineThroughTheMiddleOfWhatItIsAsked)
{
    auto box = View::make<ZRHUDBox>({ 0, 0, 100, 7 });
    EXPECT_EQ(box->boxType(), Box::Type::Separator);
    // A width other than 1 is set first, so that the check after drawing shows that drawRect
    // changes the shared default.
    BezierPath::setDefaultLineWidth(3);
    Canvas canvas({ 100, 7 });
    box->drawRect({ 0, 0, 100, 7 });
    EXPECT_EQ(BezierPath::defaultLineWidth(), 1) << "the shared default is set to 1";
    // The line fills just row 4 of 7. Rows 3 and 5 stay empty, so it lies on whole pixels and is
    // not smeared over two.
    EXPECT_TRUE(pixelIs(canvas.at(50, 4), { 0.5, 0.5, 0.5, 1 }));
    EXPECT_EQ(canvas.at(50, 3).alpha, 0);
    EXPECT_EQ(canvas.at(50, 5).alpha, 0);
}

// Redrawn in parts, the box still draws one line, through its middle.
TEST_F(ZRHUDViewTest, APartialRedrawOfTheBoxLeavesOneLine)
{
    auto box = View::make<ZRHUDBox>({ 0, 0, 100, 7 });
    Canvas canvas({ 100, 7 });
    box->drawRect({ 0, 0, 100, 7 });
    // The first part ends below the line, the other two include it. A line through the middle of
    // the part would land near row 1 or row 5 and show up as a second one.
    for (Rect part : { Rect { 0, 0, 100, 3 }, Rect { 20, 4, 30, 3 }, Rect { 60, 1, 10, 5 } }) {
        // Undoes the clip at the end of each round. Left in place, the clips would intersect, and
        // the first two parts have no row in common.
        GraphicsStateSaver saver;
        BezierPath::bezierPathWithRect(part)->addClip();
        box->drawRect(part);
    }
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(canvas.at(50, y).alpha > 0, y == 4) << "row " << y;
    EXPECT_EQ(canvas.at(25, 2).alpha, 0) << "no second line in the part";
}

// The HUD window example's spinner is light on its dark panel.
TEST_F(ZRHUDViewTest, TheExampleSpinnerStandsOutOnTheDarkPanel)
{
    auto loaded = InterfaceFile::load(ZRHUD_SOURCE_DIR "/resources/HUDWindow.xml");
    ASSERT_FALSE(loaded.isError()) << loaded.error().text();
    std::shared_ptr<ProgressIndicator> spinner;
    std::shared_ptr<ZRHUDView> hud;
    // The objects are picked by type; if there were several of a kind, the last would be used.
    for (auto const& object : loaded.value()->allObjects()) {
        if (auto found = std::dynamic_pointer_cast<ProgressIndicator>(object))
            spinner = found;
        if (auto found = std::dynamic_pointer_cast<ZRHUDView>(object))
            hud = found;
    }
    ASSERT_TRUE(spinner && hud);
    auto bitmap = ViewRenderer::render({ hud.get() });
    // The spinner's frame is used directly as pixel positions in the rendered HUD view, which
    // relies on the spinner lying in that view's own coordinates.
    auto area = spinner->frame();
    int brightest = 0;
    for (int y = int(area.minY()); y < int(area.maxY()); ++y) {
        for (int x = int(area.minX()); x < int(area.maxX()); ++x)
            brightest = std::max(brightest, int(bitmap->pixelAt(x, y).red));
    }
    // White at the stopped spinner's 0.3 alpha over the body: about 100; dark grey
    // spokes there came to about 35.
    EXPECT_GT(brightest, 70) << "spokes lighter than the body";
}
