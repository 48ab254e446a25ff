#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/XServer.h"
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

void settleScreen(int milliseconds = 300)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool isReddish(XServer::Pixel pixel)
{
    return pixel.red > pixel.green + 60 && pixel.red > pixel.blue + 60;
}

} // namespace

// The battery HUD used as a person uses it, on a virtual X server with a
// window manager: it floats borderless above other windows, its title drags
// it (never higher than 22 points below the top of the screen), its grip
// resizes it within its limits with the top-left corner fixed, the pointer
// lights its close button, and a click there ends the program.
TEST(QuorvelHud, FloatsDragsResizesLightsAndCloses)
{
    XServer x(1024, 768);
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    // A home of its own: the HUD keeps its place in the settings there.
    TemporaryFolder home;
    ChildProcess hud(QUORVEL_HUD, { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" },
        { { "DISPLAY", x.display() }, { "QUORVEL_UI_BACKEND", std::nullopt }, { "HOME", home.path() },
            { "XDG_CONFIG_HOME", std::nullopt } });
    auto window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud.errors();
    settleScreen();
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    // The least height, and a graph of the last hours under the bar.
    int height = 148 + 40;
    EXPECT_EQ(geometry->width, 240);
    EXPECT_EQ(geometry->height, height);
    EXPECT_EQ(geometry->x, (1024 - 240) / 2) << "centred";
    EXPECT_EQ(geometry->y, (768 - height) / 2);
    EXPECT_NE(x.property(*window, "WM_NORMAL_HINTS").find("minimum size: 220 by 148"), std::string::npos)
        << "the window manager is told the grip's minimum: " << x.property(*window, "WM_NORMAL_HINTS");
    EXPECT_NE(x.property(*window, "_MOTIF_WM_HINTS").find("= 0x2, 0x0, 0x0"), std::string::npos)
        << "no decorations: " << x.property(*window, "_MOTIF_WM_HINTS");
    if (x.hasWindowManager()) {
        EXPECT_NE(x.property(*window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos)
            << x.property(*window, "_NET_WM_STATE");
    }

    // The body is the HUD's near black; the close button is not lit.
    auto shot = std::string(::testing::TempDir()) + "hud.png";
    // The body is drawn over the black of an empty screen; its colour shows
    // once the HUD has drawn.
    auto bodyPixel = x.waitForPixel(shot, geometry->x + 200, geometry->y + 120,
        [](XServer::Pixel pixel) { return pixel.red > 10 && pixel.red < 60; });
    ASSERT_TRUE(bodyPixel);
    EXPECT_LT(bodyPixel->red, 60);
    EXPECT_GT(bodyPixel->red, 10);
    // Left of the cross, inside the round button.
    auto button = [&] {
        return XServer::pixelOf(shot, geometry->x + 6, geometry->y + 9).value_or(XServer::Pixel {});
    };
    EXPECT_FALSE(isReddish(button()));

    // Pointing right of the close button, inside the hover zone, lights it.
    x.run({ "xdotool", "mousemove", std::to_string(geometry->x + 20), std::to_string(geometry->y + 9) });
    auto lit = x.waitForPixel(shot, geometry->x + 6, geometry->y + 9, isReddish);
    EXPECT_TRUE(lit && isReddish(*lit)) << "lit";
    x.run({ "xdotool", "mousemove", std::to_string(geometry->x + 120), std::to_string(geometry->y + 60) });
    auto unlit = x.waitForPixel(
        shot, geometry->x + 6, geometry->y + 9, [](XServer::Pixel p) { return !isReddish(p); });
    EXPECT_TRUE(unlit && !isReddish(*unlit)) << "out again while the HUD is key";

    // Dragged up by its title: it stops 22 points below the top. Every
    // movement of the drag moves it, the first one too.
    int steps = 40;
    x.drag(geometry->x + 120, geometry->y + 8, geometry->x + 220, 0, steps);
    int startX = geometry->x;
    // The top stops at 22 before the drag ends: wait for where it ends.
    geometry = x.waitForGeometry(*window, [&](auto const& g) { return g.y == 22 && g.x == startX + 100; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->y, 22);
    EXPECT_EQ(geometry->x, startX + 100);
    // Down and left are not limited.
    int beforeX = geometry->x;
    x.drag(geometry->x + 120, geometry->y + 8, geometry->x + 20, geometry->y + 108, steps);
    geometry = x.waitForGeometry(*window, [&](auto const& g) { return g.y == 122 && g.x == beforeX - 100; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, beforeX - 100);
    EXPECT_EQ(geometry->y, 22 + 100);
    int left = geometry->x;
    int top = geometry->y;

    // The grip at the bottom right resizes, the top-left corner staying put.
    int gripX = geometry->x + geometry->width - 5;
    int gripY = geometry->y + geometry->height - 5;
    x.drag(gripX, gripY, gripX + 60, gripY + 30);
    geometry = x.waitForGeometry(
        *window, [&](auto const& g) { return g.width == 300 && g.height == height + 30; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 300);
    EXPECT_EQ(geometry->height, height + 30);
    EXPECT_EQ(geometry->x, left);
    EXPECT_EQ(geometry->y, top);
    gripX = geometry->x + geometry->width - 5;
    gripY = geometry->y + geometry->height - 5;
    x.drag(gripX, gripY, gripX + 600, gripY + 500);
    // As much room more to grow as the graph took.
    geometry
        = x.waitForGeometry(*window, [](auto const& g) { return g.width == 480 && g.height == 296 + 40; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 480) << "the maximum size";
    EXPECT_EQ(geometry->height, 296 + 40);

    // After the resize the close button still lights where it now is.
    x.run({ "xdotool", "mousemove", std::to_string(geometry->x + 20), std::to_string(geometry->y + 9) });
    lit = x.waitForPixel(shot, geometry->x + 6, geometry->y + 9, isReddish);
    EXPECT_TRUE(lit && isReddish(*lit)) << "lit after a resize";
    EXPECT_EQ(geometry->y, top);
    gripX = geometry->x + geometry->width - 5;
    gripY = geometry->y + geometry->height - 5;
    x.drag(gripX, gripY, gripX - 600, gripY - 500);
    geometry = x.waitForGeometry(*window, [](auto const& g) { return g.width == 220 && g.height == 148; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 220) << "the minimum size";
    EXPECT_EQ(geometry->height, 148);
    EXPECT_EQ(geometry->y, top);

    // The button followed the top-left corner; a click on it ends the program.
    x.click(geometry->x + 9, geometry->y + 9);
    EXPECT_EQ(hud.wait(), 0) << hud.errors();
    EXPECT_TRUE(x.waitForWindowGone("Battery"));
}

TEST(QuorvelHud, WithoutADisplayItSaysSo)
{
    ChildProcess hud(QUORVEL_HUD, { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" },
        { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt },
            { "QUORVEL_UI_BACKEND", std::nullopt } });
    EXPECT_EQ(hud.wait(), 1);
    EXPECT_NE(hud.errors().find("cannot show windows"), std::string::npos) << hud.errors();
}
