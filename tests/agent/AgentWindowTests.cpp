#include "../support/XServer.h"
#include "AgentTest.h"
#include "CloseRequests.h"
#include <agent/ConsoleStatus.h>
#include <agent/MigrationAgent.h>
#include <chrono>
#include <cstdio>
#include <model/MonitoringSession.h>
#include <platform/base/FolderLock.h>
#include <platform/base/RunLoop.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/TextField.h>

using namespace Base;
using namespace HW;
using namespace Model;

using namespace Status;

namespace {

// A dark pixel: ink of text or of the spinner on the light window.
bool isInk(XServer::Pixel pixel)
{
    return pixel.red < 150 && pixel.green < 150 && pixel.blue < 150;
}

bool anyInk(std::string const& png, int left, int top, int width, int height)
{
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            if (auto pixel = XServer::pixelOf(png, x, y); pixel && isInk(*pixel))
                return true;
        }
    }
    return false;
}

// The agent on a display of the test's, holding back while the test holds
// the lock of a folder it copies into, so that a person (the test) has
// time to look at its window. The old store has 200 sessions of battery 0.
class AgentWindowTest : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        useMachine(MachineTree::laptop(1));
        ASSERT_TRUE(oldStore().writeSessions(0, 200, 20));
    }

    // Holds the lock of a folder of the store (made if missing).
    std::unique_ptr<FolderLock> hold(std::string const& folder)
    {
        EXPECT_TRUE(FileManager::createDirectoryAtPath(folder, true));
        auto lock = FolderLock::lock(folder);
        EXPECT_TRUE(lock);
        return lock;
    }

    std::unique_ptr<AgentProcess> start(XServer const& x) const
    {
        return std::make_unique<AgentProcess>(home.path(), machine->path(), Lines {}, x.display());
    }
};

// The bottom-right end of the count bar, from the window's top left.
constexpr int barEndX = 72 + 324 - 4;
constexpr int barEndY = 100 - 18;

bool isBlue(XServer::Pixel pixel)
{
    return pixel.blue > 180 && pixel.red < 110;
}

} // namespace

// The agent as a person sees it on a desktop: its window comes up centred
// with its title, the spinner turning beside the status line, and goes by
// itself when the conversion is done.
TEST_F(AgentTest, TheWindowShowsTheStagesAndGoesByItself)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeSessions(0, 200, 20));
    ASSERT_TRUE(oldStore().writeSnapshots(0, 5));
    ASSERT_TRUE(oldStore().writeLog(10));
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.logs(), true));
    // The window stays up for a look while the agent waits for the lock of
    // the folder it copies the sessions into, which the test holds.
    auto copies = folder(machineIdentifier(), 0) + "/Sessions";
    ASSERT_TRUE(FileManager::createDirectoryAtPath(copies, true));
    auto held = FolderLock::lock(copies);
    ASSERT_TRUE(held);

    auto started = std::chrono::steady_clock::now();
    AgentProcess agent(home.path(), machine->path(), {}, x.display());
    auto window = x.waitForWindow("Quorvel Data Migration");
    ASSERT_TRUE(window) << agent.result().err;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500))
        << "the window comes only once the work has lasted half a second";
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 420);
    EXPECT_EQ(geometry->height, 100);
    if (x.hasWindowManager()) {
        auto active = x.run({ "xdotool", "getactivewindow" }).out;
        EXPECT_EQ(active.substr(0, active.find('\n')), *window) << "the agent brought itself to the front";
    }
    // Centred, give or take what the window manager's frame takes.
    EXPECT_NEAR(geometry->x + geometry->width / 2, x.width() / 2, 30);
    EXPECT_NEAR(geometry->y + geometry->height / 2, x.height() / 2, 30);

    auto shot = home.path() + "/agent.png";
    auto background = x.waitForPixel(shot, geometry->x + 5, geometry->y + 5,
        [](XServer::Pixel pixel) { return std::abs(pixel.red - 237) <= 2; });
    ASSERT_TRUE(background);
    EXPECT_NEAR(background->red, 237, 2);
    EXPECT_TRUE(anyInk(shot, geometry->x + 24, geometry->y + 34, 32, 32)) << "the spinner turns";
    EXPECT_TRUE(anyInk(shot, geometry->x + 72, geometry->y + 26, 300, 20)) << "the heading";
    EXPECT_TRUE(anyInk(shot, geometry->x + 72, geometry->y + 54, 300, 18)) << "the status line";

    held.reset();
    auto result = agent.result();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(x.waitForWindowGone("Quorvel Data Migration"));
    EXPECT_EQ(result.lines(),
        Lines({ loadingLog, savingLog, loadingSessions, savingSessions, loadingSnapshots, savingSnapshots,
            deletingSnapshots, done }))
        << "the status texts, in the order the window showed them";
    EXPECT_EQ(names(folder(machineIdentifier(), 0) + "/Sessions").size(), 200u);
}

TEST_F(AgentTest, WithoutADisplayTheStagesGoToTheTerminal)
{
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeLog(2));
    AgentProcess agent(home.path(), machine->path());
    auto result = agent.result();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines(), Lines({ loadingLog, savingLog, loadingSessions, loadingSnapshots, done }));
}

// Neither the window manager's close box (or Alt+F4) nor a taskbar can
// close the window while it converts: it offers no close action, and a
// close request sent all the same is ignored. The conversion ends as usual.
TEST_F(AgentWindowTest, TheWindowCannotBeClosedWhileConverting)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    auto held = hold(folder(machineIdentifier(), 0) + "/Sessions");
    auto agent = start(x);
    auto window = x.waitForWindow("Quorvel Data Migration");
    ASSERT_TRUE(window) << agent->result().err;

    // The functions the window offers the window manager: given one by one
    // (flag 1), move (4) and minimise (8), without close (32) and without
    // "all" (1), which window managers read as everything. (Openbox offers
    // a close action whatever the hints say; the window ignores it.)
    auto hints = x.property(*window, "_MOTIF_WM_HINTS");
    unsigned long flags = 0;
    unsigned long functions = 0;
    ASSERT_EQ(std::sscanf(hints.c_str() + hints.find('=') + 1, " %lx, %lx", &flags, &functions), 2) << hints;
    EXPECT_EQ(flags & 1, 1u) << hints;
    EXPECT_EQ(functions, 4u | 8u) << hints;
    if (x.hasWindowManager()) {
        EXPECT_TRUE(CloseRequests::askWindowManagerToClose(x.display(), *window));
        x.run({ "xdotool", "windowactivate", "--sync", *window });
        x.run({ "xdotool", "key", "--clearmodifiers", "alt+F4" });
    }
    EXPECT_TRUE(CloseRequests::sendDeleteWindow(x.display(), *window));
    // Requests that were obeyed would have taken the window by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(x.waitForWindow("Quorvel Data Migration", 1)) << "the window stays";
    EXPECT_FALSE(agent->hasEnded());
    // Destroyed from outside, the window comes back.
    x.run({ "xdotool", "windowclose", *window });
    EXPECT_TRUE(x.waitForWindow("Quorvel Data Migration")) << "the window is back";
    EXPECT_FALSE(agent->hasEnded()) << agent->errors();

    held.reset();
    auto result = agent->result();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.lines().back(), done);
    EXPECT_EQ(names(folder(machineIdentifier(), 0) + "/Sessions").size(), 200u);
}

// While sessions are copied the window says how many of how many, and a
// bar fills: full once the battery's sessions are in the machine's folder
// (the agent is held before it copies them on to the battery's own).
TEST_F(AgentWindowTest, TheWindowCountsTheSessionsWithABarThatFills)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    auto held = hold(folder(batteryIdentifier(0), 0) + "/Sessions");
    auto agent = start(x);
    auto window = x.waitForWindow("Quorvel Data Migration");
    ASSERT_TRUE(window) << agent->result().err;
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    auto shot = home.path() + "/count.png";
    auto end = x.waitForPixel(shot, geometry->x + barEndX, geometry->y + barEndY, isBlue);
    ASSERT_TRUE(end);
    EXPECT_TRUE(isBlue(*end)) << "the bar is full: " << end->red << ", " << end->green << ", " << end->blue;
    held.reset();
    EXPECT_EQ(agent->result().status, 0);
}

// The text beside the bar, as the window shows it.
TEST(MigrationAgentWindow, CountsReadAsSessionsOfAll)
{
    struct Case {
        size_t done;
        size_t total;
        char const* text;
    };
    Case const cases[] = {
        { 0, 7, "Saving sessions: 0 of 7" },
        { 120, 2000, "Saving sessions: 120 of 2,000" },
        { 999, 1000, "Saving sessions: 999 of 1,000" },
        { 1234567, 12345678, "Saving sessions: 1,234,567 of 12,345,678" },
    };
    auto agentObject = std::make_shared<MigrationAgent>();
    auto& agent = *agentObject;
    auto label = GUI::View::make<GUI::TextField>({ 72, 28, 324, 18 });
    auto bar = GUI::View::make<GUI::ProgressIndicator>({ 72, 14, 324, 8 });
    ASSERT_TRUE(agent.setOutlet("statusLabel", label));
    ASSERT_TRUE(agent.setOutlet("countBar", bar));
    bar->setHidden(true);
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        agent.showProgress(testCase.done, testCase.total);
        RunLoop::main().runPending();
        EXPECT_EQ(label->stringValue(), testCase.text);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_FALSE(bar->isIndeterminate());
        EXPECT_DOUBLE_EQ(
            bar->doubleValue() / bar->maxValue(), double(testCase.done) / double(testCase.total));
    }
    agent.showStatus("Loading old snapshots...");
    RunLoop::main().runPending();
    EXPECT_EQ(label->stringValue(), "Loading old snapshots...");
    EXPECT_TRUE(bar->isHidden()) << "no count, no bar";
}

// A store that holds nothing of an earlier release: the agent says so and
// where it looked, shows no window and makes nothing.
TEST_F(AgentTest, NothingToConvertShowsNoWindowAndSaysWhereItLooked)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    useMachine(MachineTree::laptop(1));
    // Every window a window manager takes on is listed on the root window.
    ChildProcess spy(
        "stdbuf", { "-oL", "xprop", "-root", "-spy", "_NET_CLIENT_LIST" }, { { "DISPLAY", x.display() } });
    ASSERT_TRUE(spy.waitForLine("_NET_CLIENT_LIST"));
    AgentProcess agent(home.path(), machine->path(), {}, x.display());
    auto result = agent.result();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.lines(),
        Lines { "Nothing to convert: no sessions, snapshots or log file of an earlier release for this "
                "machine in "
            + home.store() });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    spy.hasEnded();
    // The list may be set (empty) as the window manager comes up; it never
    // names a window.
    if (x.hasWindowManager()) {
        EXPECT_EQ(spy.output().find("0x"), std::string::npos) << "a window was managed:\n" << spy.output();
    }
    EXPECT_FALSE(FileManager::fileExistsAtPath(home.path() + "/.local"));
}

// The X server goes away mid-run: the agent says so and carries on on the
// terminal, to the end of the conversion.
TEST_F(AgentWindowTest, WhenTheDisplayGoesTheConversionGoesOnOnTheTerminal)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    auto held = hold(folder(machineIdentifier(), 0) + "/Sessions");
    auto agent = start(x);
    ASSERT_TRUE(x.waitForWindow("Quorvel Data Migration")) << agent->result().err;
    x.stop();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (agent->errors().find("display went away") == std::string::npos
        && std::chrono::steady_clock::now() < deadline && !agent->hasEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.reset();
    auto result = agent->result();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("MigrationAgent: the display went away; the conversion goes on here"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(result.lines(), Lines({ loadingLog, loadingSessions, savingSessions, loadingSnapshots, done }))
        << "every stage once, in order, across the change";
    EXPECT_EQ(names(folder(machineIdentifier(), 0) + "/Sessions").size(), 200u);
    EXPECT_EQ(names(folder(batteryIdentifier(0), 0) + "/Sessions").size(), 200u);
}
