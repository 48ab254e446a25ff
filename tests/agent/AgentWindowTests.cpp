#include "../support/XServer.h"
#include "AgentTest.h"
#include <model/MonitoringSession.h>
#include <platform/base/FolderLock.h>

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

    AgentProcess agent(home.path(), machine->path(), {}, x.display());
    auto window = x.waitForWindow("Quorvel Data Migration");
    ASSERT_TRUE(window) << agent.result().err;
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
    AgentProcess agent(home.path(), machine->path());
    auto result = agent.result();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines(), Lines({ loadingLog, loadingSessions, loadingSnapshots, done }));
}
