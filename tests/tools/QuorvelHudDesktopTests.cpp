#include "tests/charts/History.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NotificationService.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/XServer.h"
#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <model/MonitoringSessionStore.h>
#include <thread>

// quorvel-hud kept open on a desktop: readings on a timer, a row for every
// battery, its shape with and without a compositor, the keys that close
// it, its place kept in the settings, and its command line.

namespace {

// A copy of the sample laptop's files, changed as the test goes.
class Machine {
public:
    Machine()
    {
        ChildProcess::run("cp", { "-r", QUORVEL_SOURCE_DIR "/resources/sample-machine/.", m_folder.path() });
    }
    std::string const& path() const { return m_folder.path(); }
    void write(std::string const& file, std::string const& value) const
    {
        // A new file put in place, as a driver's values change at once.
        auto target = m_folder.path() + "/sys/class/power_supply/" + file;
        std::ofstream(target + ".new") << value << '\n';
        std::rename((target + ".new").c_str(), target.c_str());
    }
    // The battery at a charge, on battery or charging on mains.
    void set(std::string const& battery, int charge, bool onMains) const
    {
        write(battery + "/capacity", std::to_string(charge));
        write(battery + "/energy_now", std::to_string(int64_t(50400000) * charge / 100));
        write(battery + "/status", onMains ? "Charging" : "Discharging");
        write("AC/online", onMains ? "1" : "0");
    }
    void addSecondBattery() const
    {
        ChildProcess::run(
            "cp", { "-r", path() + "/sys/class/power_supply/BAT0", path() + "/sys/class/power_supply/BAT1" });
        write("BAT1/serial_number", "4712");
    }

private:
    TemporaryFolder m_folder;
};

bool isGreen(XServer::Pixel pixel)
{
    return pixel.green > pixel.red + 40 && pixel.green > pixel.blue + 40;
}

bool isDarkTrack(XServer::Pixel pixel)
{
    return pixel.green < 90 && std::abs(pixel.green - pixel.red) < 25;
}

ChildProcess::Environment displayOf(XServer const& x, std::string const& home)
{
    return { { "DISPLAY", x.display() }, { "QUORVEL_UI_BACKEND", std::nullopt }, { "HOME", home },
        { "XDG_CONFIG_HOME", std::nullopt }, { "GDK_SCALE", std::nullopt },
        { "GDK_DPI_SCALE", std::nullopt } };
}

std::string shotPath(std::string const& name)
{
    return std::string(::testing::TempDir()) + name + ".png";
}

// The first bar's row, from the top of the window, and where a bar of a
// charge of 50 % ends: the track right of it is dark, the bar left green.
constexpr int firstBarRow = 148 - 82;
constexpr int halfwayAlongTheBar = 14 + 106;
// The HUD at its default size: the least height and, under each bar, a
// graph of the last hours and its gap above.
constexpr int leastHeight = 148;
constexpr int graphSlot = 40;
constexpr int defaultHeight = leastHeight + graphSlot;

} // namespace

// A charge that changes without any event from the kernel shows within a
// period of the reading timer, on battery and on mains.
TEST(QuorvelHudDesktop, ReadsTheBatteryOnATimerOnBatteryAndOnMains)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    Machine machine;
    TemporaryFolder home;
    machine.set("BAT0", 68, false);
    ChildProcess hud(QUORVEL_HUD, { "--root", machine.path(), "--interval", "1" }, displayOf(x, home.path()));
    auto window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud.errors();
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    auto shot = shotPath("timer");
    int barX = geometry->x + halfwayAlongTheBar;
    int barY = geometry->y + firstBarRow;
    auto pixel = x.waitForPixel(shot, barX, barY, isGreen);
    ASSERT_TRUE(pixel && isGreen(*pixel)) << "68 %: the bar reaches past the middle";

    machine.set("BAT0", 20, false);
    pixel = x.waitForPixel(shot, barX, barY, isDarkTrack, 10);
    EXPECT_TRUE(pixel && isDarkTrack(*pixel)) << "on battery, 20 % shows without an event";

    machine.set("BAT0", 79, true);
    pixel = x.waitForPixel(shot, barX, barY, isGreen, 10);
    EXPECT_TRUE(pixel && isGreen(*pixel)) << "on mains, charging, 79 % shows without an event";
    hud.signal(SIGTERM);
    hud.wait();
}

// A battery that runs low on battery power is told of through the desktop's
// notification service, with its charge.
TEST(QuorvelHudDesktop, ALowBatteryIsToldOfThroughTheNotificationService)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    NotificationService service;
    ASSERT_TRUE(service.started()) << "could not start the mock notification service";
    Machine machine;
    TemporaryFolder home;
    machine.set("BAT0", 8, false);
    auto environment = displayOf(x, home.path());
    environment["DBUS_SESSION_BUS_ADDRESS"] = service.address();
    ChildProcess hud(QUORVEL_HUD, { "--root", machine.path() }, environment);
    auto calls = service.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u) << hud.errors();
    auto const& arguments = calls.front().arguments;
    EXPECT_EQ(calls.front().method, "Notify");
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[0].toString(), "quorvel-hud");
    EXPECT_EQ(arguments[3].toString(), "Battery low");
    // The charge as the HUD reckons it from the energy left, and the time left.
    std::string body(arguments[4].toString().value_or(""));
    int charge = std::atoi(body.c_str());
    EXPECT_TRUE(
        charge > 0 && charge <= 10 && body.find(" %, ") != std::string::npos && body.ends_with(" remaining"))
        << body;
    hud.signal(SIGTERM);
    hud.wait();
}

// Each battery has its own row; the window is as much taller.
TEST(QuorvelHudDesktop, EveryBatteryHasItsOwnRow)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    Machine machine;
    TemporaryFolder home;
    machine.addSecondBattery();
    machine.set("BAT0", 30, false);
    machine.set("BAT1", 90, false);
    ChildProcess hud(QUORVEL_HUD, { "--root", machine.path() }, displayOf(x, home.path()));
    auto window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud.errors();
    int height = defaultHeight + 80 + 14 + graphSlot;
    auto geometry = x.waitForGeometry(*window, [&](auto const& g) { return g.height == height; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->height, height) << "a row, a line of details and a graph more";
    auto shot = shotPath("two-batteries");
    int barX = geometry->x + halfwayAlongTheBar;
    auto second = x.waitForPixel(shot, barX, geometry->y + firstBarRow + 80 + graphSlot, isGreen);
    EXPECT_TRUE(second && isGreen(*second)) << "the second battery at 90 %";
    auto first = XServer::pixelOf(shot, barX, geometry->y + firstBarRow);
    EXPECT_TRUE(first && isDarkTrack(*first)) << "the first at 30 %";
    hud.signal(SIGTERM);
    hud.wait();
}

// Without a compositor the window is cut to its rounded outline and opaque;
// with one it is translucent over what lies below, with round corners.
TEST(QuorvelHudDesktop, RoundAndOpaqueWithoutACompositorTranslucentWithOne)
{
    for (bool composited : { false, true }) {
        XServer x;
        if (!x.started())
            GTEST_SKIP() << x.whyNot();
        x.run({ "xsetroot", "-solid", "#808080" });
        if (composited && !x.startCompositor())
            GTEST_SKIP() << "xcompmgr is not installed (scripts/setup installs it)";
        TemporaryFolder home;
        ChildProcess hud(QUORVEL_HUD, { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" },
            displayOf(x, home.path()));
        auto window = x.waitForWindow("Battery");
        ASSERT_TRUE(window) << hud.errors();
        auto geometry = x.geometry(*window);
        ASSERT_TRUE(geometry);
        auto shot = shotPath(composited ? "composited" : "shaped");
        // Inside the body, away from text; it shows once the HUD has drawn.
        int bodyX = geometry->x + geometry->width / 2;
        int bodyY = geometry->y + geometry->height - 3;
        auto body = x.waitForPixel(shot, bodyX, bodyY, [](auto p) { return p.red < 60; });
        ASSERT_TRUE(body);
        auto desktop = XServer::pixelOf(shot, geometry->x - 5, geometry->y + geometry->height / 2);
        ASSERT_TRUE(desktop);
        // The body's colour, 0.12 at 0.9 alpha, over black or over the desktop.
        double expected = 0.12 * 0.9 * 255 + (composited ? 0.1 * desktop->red : 0);
        EXPECT_NEAR(body->red, expected, 3) << (composited ? "translucent" : "opaque");
        auto corner = XServer::pixelOf(shot, geometry->x, geometry->y + geometry->height - 1);
        ASSERT_TRUE(corner);
        EXPECT_EQ(corner->red, desktop->red) << "the bottom-left corner shows the desktop, not black";
        auto topCorner = XServer::pixelOf(shot, geometry->x + geometry->width - 1, geometry->y);
        EXPECT_EQ(topCorner->red, desktop->red) << "the top-right corner too";
        hud.signal(SIGTERM);
        hud.wait();
    }
}

// Esc and Ctrl+W close the HUD; where it was is where it comes back, kept
// on the screen whatever the settings say.
TEST(QuorvelHudDesktop, KeysCloseItAndItsPlaceIsKept)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    TemporaryFolder home;
    auto start = [&] {
        return std::make_unique<ChildProcess>(QUORVEL_HUD,
            std::vector<std::string> { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" },
            displayOf(x, home.path()));
    };
    auto hud = start();
    auto window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud->errors();
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    x.drag(geometry->x + 120, geometry->y + 8, geometry->x + 20, geometry->y + 208);
    int gripX = geometry->x - 100 + geometry->width - 5;
    int gripY = geometry->y + 200 + geometry->height - 5;
    x.drag(gripX, gripY, gripX + 40, gripY + 20);
    auto moved = x.waitForGeometry(
        *window, [&](auto const& g) { return g.width == 280 && g.height == defaultHeight + 20; });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, geometry->x - 100);
    EXPECT_EQ(moved->y, geometry->y + 200);
    x.run({ "xdotool", "windowactivate", "--sync", *window });
    x.run({ "xdotool", "key", "Escape" });
    EXPECT_EQ(hud->wait(), 0) << hud->errors();
    std::ifstream settings(home.path() + "/.config/Quorvel.plist");
    std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("QVLHUDFrame"), std::string::npos) << text;

    hud = start();
    window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud->errors();
    auto again
        = x.waitForGeometry(*window, [&](auto const& g) { return g.x == moved->x && g.y == moved->y; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x, moved->x) << "where it was";
    EXPECT_EQ(again->y, moved->y);
    EXPECT_EQ(again->width, 280);
    EXPECT_EQ(again->height, defaultHeight + 20);
    x.run({ "xdotool", "windowactivate", "--sync", *window });
    x.run({ "xdotool", "key", "ctrl+w" });
    EXPECT_EQ(hud->wait(), 0) << hud->errors();

    // A place off the screen and a size past the limits are made to fit.
    std::string off = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>QVLHUDFrame</key><string>{{5000, -3000}, {2000, 10}}</string></dict></plist>)";
    std::ofstream(home.path() + "/.config/Quorvel.plist") << off;
    hud = start();
    window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud->errors();
    auto fitted = x.waitForGeometry(*window, [](auto const& g) { return g.width == 480; });
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->width, 480) << "the maximum width";
    EXPECT_EQ(fitted->height, leastHeight) << "the minimum height";
    EXPECT_EQ(fitted->x + fitted->width, x.width()) << "on the screen";
    EXPECT_EQ(fitted->y + fitted->height, x.height());
    hud->signal(SIGTERM);
    hud->wait();
}

// When the X server goes away the HUD says so and fails.
TEST(QuorvelHudDesktop, WhenTheDisplayGoesAwayItSaysSo)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    TemporaryFolder home;
    ChildProcess hud(
        QUORVEL_HUD, { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" }, displayOf(x, home.path()));
    ASSERT_TRUE(x.waitForWindow("Battery")) << hud.errors();
    x.stop();
    EXPECT_EQ(hud.wait(), 1);
    EXPECT_NE(hud.errors().find("quorvel-hud: lost the connection to the display"), std::string::npos)
        << hud.errors();
}

// The command line: every option and setting in the help, and bad words
// refused as the quorvel tool refuses them, before any window opens.
TEST(QuorvelHudDesktop, HelpListsEverythingAndBadArgumentsAreRefused)
{
    auto help = ChildProcess::run(QUORVEL_HUD, { "--help" }, { { "DISPLAY", std::nullopt } });
    EXPECT_EQ(help.status, 0);
    for (auto word : { "--root DIR", "--interval SECONDS", "--help", "--version", "QVLProbeInterval",
             "QVLHUDFrame", "--history HOURS", "QVLHUDHistoryHours", "QUORVEL_ROOT", "GDK_DPI_SCALE", "Esc",
             "Ctrl+W", "-Setting value" })
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    struct Case {
        std::vector<std::string> arguments;
        char const* message;
    };
    Case const cases[] = {
        { { "--bogus" }, "unknown option '--bogus'" },
        { { "--root" }, "option '--root' needs a value" },
        { { "--root", "/no/such/folder" }, "no folder '/no/such/folder' for --root" },
        { { "--interval", "0" }, "option '--interval' needs a whole number from 1" },
        { { "--interval", "soon" }, "option '--interval' needs a whole number from 1" },
        { { "stray" }, "unexpected argument 'stray'" },
        { { "-QVLProbeInterval" }, "the setting '-QVLProbeInterval' has no value" },
        { { "--history", "25" }, "option '--history' needs a whole number from 0" },
    };
    for (auto const& c : cases) {
        auto result = ChildProcess::run(QUORVEL_HUD, c.arguments, { { "DISPLAY", std::nullopt } });
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(std::string("quorvel-hud: ") + c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Try 'quorvel-hud --help'."), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("cannot show windows"), std::string::npos)
            << "refused before a display is needed";
    }
}

// Its entry in the desktop's menus passes the desktop's own check, and the
// icon it names is in the hicolor theme at every size, square.
TEST(QuorvelHudDesktop, TheDesktopEntryIsValidAndItsIconIsThere)
{
    std::string entry = QUORVEL_SHARE_DIR "/applications/quorvel-hud.desktop";
    auto validated = ChildProcess::run("desktop-file-validate", { entry }, {});
    if (validated.status == 127 || validated.status == -1)
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup installs it)";
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
    EXPECT_EQ(validated.out + validated.err, "") << "not even a hint";
    std::ifstream file(entry);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nExec=quorvel-hud\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=quorvel-hud\n"), std::string::npos) << text;

    std::string theme = QUORVEL_SHARE_DIR "/icons/hicolor";
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        auto path = theme + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/quorvel-hud.png";
        auto* surface = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << path;
        EXPECT_EQ(cairo_image_surface_get_width(surface), size) << path;
        EXPECT_EQ(cairo_image_surface_get_height(surface), size) << path;
        // Not blank: the middle holds the battery's charge, green.
        auto const* row = cairo_image_surface_get_data(surface)
            + (size * 55 / 100) * cairo_image_surface_get_stride(surface);
        uint32_t middle = reinterpret_cast<uint32_t const*>(row)[size * 40 / 100];
        EXPECT_GT((middle >> 8) & 0xFF, (middle >> 16) & 0xFF) << path << ": green in the middle";
        cairo_surface_destroy(surface);
    }
    std::ifstream svg(theme + "/scalable/apps/quorvel-hud.svg");
    std::string drawing((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_NE(drawing.find("<svg"), std::string::npos);
    EXPECT_NE(drawing.find("viewBox=\"0 0 48 48\""), std::string::npos);
}

namespace {

// The lowest row of bright (text) pixels in the first columns of text found
// in the part of a screenshot, from the top: where the first glyph stands.
std::optional<int> firstGlyphBottom(std::string const& png, int left, int top, int right, int bottom)
{
    auto* surface = cairo_image_surface_create_from_png(png.c_str());
    std::optional<int> lowest;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        auto bright = [&](int x, int y) {
            auto const* row
                = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
            return int((reinterpret_cast<uint32_t const*>(row)[x] >> 16) & 0xFF) > 120;
        };
        for (int x = left; x < right && !lowest; ++x) {
            for (int y = top; y < bottom && !lowest; ++y) {
                if (!bright(x, y))
                    continue;
                // The glyph's first four columns, down to its last bright row.
                int last = y;
                for (int column = x; column < x + 4; ++column) {
                    for (int row = top; row < bottom; ++row) {
                        if (bright(column, row))
                            last = std::max(last, row);
                    }
                }
                lowest = last;
            }
        }
    }
    cairo_surface_destroy(surface);
    return lowest;
}

} // namespace

// The charge and the state beside it stand on one baseline ("8" and "C"
// both sit on it), and the desktop's text scaling makes text and HUD larger.
TEST(QuorvelHudDesktop, TextStandsOnOneBaselineAndFollowsTheDesktopsScale)
{
    struct Case {
        char const* what;
        std::optional<std::string> dpiScale;
        std::optional<std::string> resource;
        double scale;
        int width;
        int height;
    };
    Case const cases[] = {
        { "unscaled", std::nullopt, std::nullopt, 1, 240, defaultHeight },
        { "GDK_DPI_SCALE=1.5", "1.5", std::nullopt, 1.5, 360, 18 + (defaultHeight - 18) * 3 / 2 },
        { "Xft.dpi: 144", std::nullopt, "Xft.dpi: 144", 1.5, 360, 18 + (defaultHeight - 18) * 3 / 2 },
    };
    for (auto const& c : cases) {
        XServer x;
        if (!x.started())
            GTEST_SKIP() << x.whyNot();
        if (c.resource) {
            auto file = std::string(::testing::TempDir()) + "resources";
            std::ofstream(file) << *c.resource << '\n';
            x.run({ "xrdb", "-merge", file });
        }
        TemporaryFolder home;
        auto environment = displayOf(x, home.path());
        environment["GDK_DPI_SCALE"] = c.dpiScale;
        ChildProcess hud(
            QUORVEL_HUD, { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" }, environment);
        auto window = x.waitForWindow("Battery");
        ASSERT_TRUE(window) << c.what << hud.errors();
        auto geometry = x.waitForGeometry(*window, [&](auto const& g) { return g.height == c.height; });
        ASSERT_TRUE(geometry);
        // As wide as the scaled HUD, or its scaled least width (the window
        // manager may settle on either while the limits change).
        EXPECT_GE(geometry->width, c.width * 220 / 240) << c.what;
        EXPECT_LE(geometry->width, c.width) << c.what;
        EXPECT_EQ(geometry->height, c.height) << c.what;
        auto shot = shotPath("baseline");
        // Everything but the title bar grows with the text.
        int barTop = geometry->y + 18 + int(44 * c.scale);
        x.waitForPixel(
            shot, geometry->x + geometry->width / 2, geometry->y + 18 + int(48 * c.scale), isGreen);
        int top = geometry->y + 19;
        int middle = geometry->x + geometry->width / 2;
        auto charge = firstGlyphBottom(shot, geometry->x + 8, top, middle, barTop - 2);
        auto state = firstGlyphBottom(shot, middle + 8, top, geometry->x + geometry->width - 8, barTop - 2);
        ASSERT_TRUE(charge && state) << c.what;
        EXPECT_NEAR(*state, *charge, 1) << c.what << ": one baseline";
        hud.signal(SIGTERM);
        hud.wait();
    }
}

namespace {

bool isGraphLine(XServer::Pixel pixel)
{
    return pixel.blue > 180 && pixel.blue > pixel.red + 80;
}

// Whether any pixel of the rectangle (from its top-left corner) of a
// screenshot is the graph's line; the picture is read once.
bool hasGraphLine(std::string const& png, int left, int top, int width, int height)
{
    auto* surface = cairo_image_surface_create_from_png(png.c_str());
    bool found = false;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        for (int y = top; y < top + height && !found; ++y) {
            auto const* row = reinterpret_cast<uint32_t const*>(
                cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
            for (int x = left; x < left + width && !found; ++x)
                found = isGraphLine(
                    { int((row[x] >> 16) & 0xFF), int((row[x] >> 8) & 0xFF), int(row[x] & 0xFF) });
        }
    }
    cairo_surface_destroy(surface);
    return found;
}

// The sample laptop's battery's store, in a home of its own: charge at
// 30 % on battery from 150 to 90 minutes ago, and at 80 % on mains from
// 60 to 20 minutes ago, a reading a minute.
void writeSampleStore(std::string const& home)
{
    ScopedVariable homeVariable { "HOME", home };
    ScopedVariable dataHome { "XDG_DATA_HOME", std::nullopt };
    double now = Base::CalendarDate::now()->timeIntervalSinceReferenceDate();
    auto session = [&](int fromMinutes, int toMinutes, int charge, bool plugged) {
        Model::MonitoringSession::EventList events;
        for (int minutes = fromMinutes; minutes >= toMinutes; --minutes)
            events.push_back(
                History::reading(now - 60.0 * minutes, { .charge = charge, .plugged = plugged }));
        return std::make_shared<Model::MonitoringSession>(events);
    };
    // The service identifier that the sample laptop's battery files give.
    ASSERT_TRUE(Model::MonitoringSessionStore::saveToFileSessions(
        { session(150, 90, 30, false), session(60, 20, 80, true) }, "9cbefe61fc9e7f2231f10a7751a3dc6b", 0)
                    .succeeded());
}

} // namespace

// Under the bar, a graph of the last three hours: the stored readings at
// the height of their charge, time on mains shaded; none with the setting
// at 0, and none in a window too short for it, whose text keeps its place.
TEST(QuorvelHudDesktop, TheGraphShowsTheLastHoursUnderTheBar)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    TemporaryFolder home;
    writeSampleStore(home.path());
    ChildProcess hud(
        QUORVEL_HUD, { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine" }, displayOf(x, home.path()));
    auto window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << hud.errors();
    auto geometry = x.waitForGeometry(*window, [](auto const& g) { return g.height == defaultHeight; });
    ASSERT_TRUE(geometry);
    // The graph's plot: from the bar's left to its right edge, 1 point in,
    // and from 4 points under the bar for its 36 points, 1 point in.
    int left = geometry->x + 14 + 1;
    int width = 212 - 2;
    int bottom = geometry->y + firstBarRow + 4 + 4 + 36 - 1;
    int height = 36 - 2;
    auto column = [&](double minutesAgo) { return left + int(width * (1 - minutesAgo / 180)); };
    // The pixel row whose middle a height of the plot crosses.
    auto rowOf = [&](double charge) { return bottom - charge / 100 * height - 0.5; };
    auto shot = shotPath("graph");
    auto linePixel = x.waitForPixel(shot, column(120), int(std::lround(rowOf(30))), isGraphLine);
    ASSERT_TRUE(linePixel && isGraphLine(*linePixel)) << "the line at 30 %";
    for (double minutes : { 140.0, 100.0, 50.0, 30.0 }) {
        double charge = minutes > 80 ? 30 : 80;
        std::vector<int> rows;
        for (int y = bottom - height; y <= bottom; ++y) {
            if (hasGraphLine(shot, column(minutes), y, 1, 1))
                rows.push_back(y);
        }
        ASSERT_FALSE(rows.empty()) << minutes << " minutes ago";
        EXPECT_NEAR((rows.front() + rows.back()) / 2.0, rowOf(charge), 1.5) << minutes << " minutes ago";
    }
    auto shadeAt = [&](double minutes) {
        return XServer::pixelOf(shot, column(minutes), int(rowOf(10))).value_or(XServer::Pixel {});
    };
    // Under load the shading may come in a later frame than the line.
    auto shaded = [](XServer::Pixel const& pixel) { return pixel.red > pixel.blue + 25; };
    x.waitForPixel(shot, column(40), int(rowOf(10)), shaded);
    auto onMains = shadeAt(40);
    auto onBattery = shadeAt(120);
    EXPECT_GT(onMains.red, onMains.blue + 25) << "time on mains is shaded yellow";
    EXPECT_LT(std::abs(onBattery.red - onBattery.blue), 8) << "time on battery is not";

    // Shrunk to its least height: the graph goes, the time line moves up.
    int gripX = geometry->x + geometry->width - 5;
    int gripY = geometry->y + geometry->height - 5;
    x.drag(gripX, gripY, gripX, gripY - 100);
    auto least = x.waitForGeometry(*window, [](auto const& g) { return g.height == leastHeight; });
    ASSERT_TRUE(least);
    auto small = shotPath("graph-small");
    x.waitForPixel(small, column(120), int(std::lround(rowOf(30))), [](auto p) { return !isGraphLine(p); });
    int below = firstBarRow + 5;
    EXPECT_FALSE(hasGraphLine(small, left, least->y + below, width, least->height - below));
    hud.signal(SIGTERM);
    hud.wait();

    // The setting at 0: the window has no room for a graph and shows none.
    TemporaryFolder otherHome;
    writeSampleStore(otherHome.path());
    ChildProcess without(QUORVEL_HUD,
        { "--root", QUORVEL_SOURCE_DIR "/resources/sample-machine", "-QVLHUDHistoryHours", "0" },
        displayOf(x, otherHome.path()));
    window = x.waitForWindow("Battery");
    ASSERT_TRUE(window) << without.errors();
    geometry = x.waitForGeometry(*window, [](auto const& g) { return g.height == leastHeight; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->height, leastHeight);
    auto none = shotPath("graph-none");
    x.waitForPixel(none, geometry->x + halfwayAlongTheBar - 30, geometry->y + firstBarRow, isGreen);
    EXPECT_FALSE(hasGraphLine(none, left, geometry->y + below, width, geometry->height - below));
    without.signal(SIGTERM);
    without.wait();
}
