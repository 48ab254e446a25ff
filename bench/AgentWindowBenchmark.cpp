// Times the migration agent's window on a virtual X server (Xvfb, with a
// window manager when openbox is installed):
//
//   agent-window-benchmark [SESSIONS [EVENTS [RUNS]]]     (400 sessions of 300 readings, best of 3)
//
// 1. From the agent's start to its window being mapped, as the X server
//    reports the map to a client watching the root window (xev).
// 2. The main loop's latency for work queued with performOnMainThread from
//    another thread while a spinner animates in a real window: the time from
//    queueing to running, over 2,000 requests 1 ms apart.
// 3. The whole conversion of the same generated store with its window and
//    without a display, each run on a fresh copy; the ratio is the window's
//    cost (goal: at most 1.1).

#include "BenchmarkSupport.h"
#include "tests/support/XServer.h"
#include <OldStore.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>
#include <platform/gui/Application.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/Window.h>
#include <platform/gui/WindowSystem.h>
#include <thread>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double since(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Runs the agent with HOME and QUORVEL_ROOT set and the display given (or
// none); answers the seconds it took and whether it ended well.
std::pair<double, bool> runAgent(std::string const& home, std::string const& root, std::string const& display)
{
    // env takes its options before the first assignment.
    std::string command = "env -u WAYLAND_DISPLAY -u QUORVEL_UI_BACKEND -u XDG_DATA_HOME -u XDG_STATE_HOME "
                          "-u XDG_CONFIG_HOME "
        + std::string(display.empty() ? "-u DISPLAY " : "DISPLAY=" + display + " ") + "HOME='" + home
        + "' QUORVEL_ROOT='" + root
        + "' DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent '" MIGRATION_AGENT_PATH "' >/dev/null 2>&1";
    auto start = SteadyClock::now();
    int status = std::system(command.c_str());
    return { since(start), status == 0 };
}

std::string freshCopy(std::string const& store, std::string const& base, int run)
{
    auto home = base + "/run-" + std::to_string(run);
    fs::remove_all(home);
    fs::create_directories(home + "/.local/state/Quorvel");
    fs::create_directories(home + "/.local/share");
    fs::copy(store, home + "/.local/share/Quorvel", fs::copy_options::recursive);
    return home;
}

// The best time from the agent's start to its window being mapped, in
// seconds (1e9 when it never was); less than zero when no pipe can be made.
double timeMapping(
    XServer const& x, std::string const& store, fs::path const& base, std::string const& root, int runs)
{
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        // xev reports every window mapped on the screen; it is stopped once
        // the agent has ended.
        int pipe[2];
        if (::pipe(pipe) != 0)
            return -1;
        pid_t watcherPid = ::fork();
        if (watcherPid == 0) {
            ::dup2(pipe[1], STDOUT_FILENO);
            ::close(pipe[0]);
            ::close(pipe[1]);
            ::setenv("DISPLAY", x.display().c_str(), 1);
            ::execlp("xev", "xev", "-root", "-event", "substructure", nullptr);
            ::_exit(127);
        }
        ::close(pipe[1]);
        std::FILE* watcher = ::fdopen(pipe[0], "r");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double mapped = -1;
        auto home = freshCopy(store, base.string(), run);
        std::thread agent([&] { runAgent(home, root, x.display()); });
        auto start = SteadyClock::now();
        char line[512];
        while (std::fgets(line, sizeof line, watcher)) {
            if (std::string_view(line).starts_with("MapNotify")) {
                mapped = since(start);
                break;
            }
        }
        agent.join();
        ::kill(watcherPid, SIGTERM);
        ::waitpid(watcherPid, nullptr, 0);
        std::fclose(watcher);
        if (mapped >= 0)
            best = std::min(best, mapped);
    }
    return best;
}

// The best conversion with its window and without a display, in seconds.
std::pair<double, double> timeConversion(
    XServer const& x, std::string const& store, fs::path const& base, std::string const& root, int runs)
{
    double withWindow = 1e9;
    double withoutDisplay = 1e9;
    for (int run = 0; run < runs; ++run) {
        auto [windowed, ok1] = runAgent(freshCopy(store, base.string(), 100 + run), root, x.display());
        auto [plain, ok2] = runAgent(freshCopy(store, base.string(), 200 + run), root, "");
        if (ok1)
            withWindow = std::min(withWindow, windowed);
        if (ok2)
            withoutDisplay = std::min(withoutDisplay, plain);
    }
    return { withWindow, withoutDisplay };
}

// Latency of work queued for the main loop while a spinner turns, in
// seconds and sorted; empty when there is no window system.
std::vector<double> mainLoopLatencies(XServer const& x)
{
    ::setenv("DISPLAY", x.display().c_str(), 1);
    if (auto system = WindowSystem::shared(); system.isError()) {
        std::fprintf(stderr, "agent-window-benchmark: %s\n", system.error().text().c_str());
        return {};
    }
    auto window = Window::make({ 100, 100, 200, 80 }, Window::Titled);
    auto spinner = View::make<ProgressIndicator>({ 20, 24, 32, 32 });
    window->contentView()->addSubview(spinner);
    window->makeKeyAndOrderFront();
    spinner->startAnimation();
    constexpr int requests = 2000;
    std::vector<double> latencies;
    latencies.reserve(requests);
    std::thread producer([&] {
        for (int i = 0; i < requests; ++i) {
            auto queued = SteadyClock::now();
            Application::performOnMainThread([queued, &latencies, i, requests] {
                latencies.push_back(since(queued));
                if (i == requests - 1)
                    RunLoop::main().stop();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    RunLoop::main().run();
    producer.join();
    spinner->stopAnimation();
    window->orderOut();
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

} // namespace

int measure(int argc, char** argv)
{
    auto arguments
        = benchmark_support::parseArguments(argc, argv, {}, { 400, 300, 3 }, "[SESSIONS [EVENTS [RUNS]]]");
    if (!arguments)
        return 2;
    int sessions = int(arguments->counts[0]);
    int events = int(arguments->counts[1]);
    int runs = int(arguments->counts[2]);
    SystemLog::setSink([](std::string_view) {});

    XServer x;
    if (!x.started()) {
        std::fprintf(stderr, "agent-window-benchmark: %s\n", x.whyNot().c_str());
        return 1;
    }
    std::printf("X server %s%s\n", x.display().c_str(), x.hasWindowManager() ? " with openbox" : "");

    auto base = fs::temp_directory_path() / ("quorvel-agent-window-" + std::to_string(::getpid()));
    fs::create_directories(base);
    auto store = (base / "store").string();
    OldStore(store).writeSessions(0, sessions, events);
    OldStore(store).writeSnapshots(0, 20);
    OldStore(store).writeLog(100);
    auto root = std::string(QUORVEL_SOURCE_DIR "/resources/sample-machine");

    // 1. Start to mapped window.
    double bestMap = timeMapping(x, store, base, root, runs);
    if (bestMap < 0)
        return 1;
    std::printf("start to mapped window:                 %8.1f ms (best of %d)\n", bestMap * 1000, runs);

    // 3. The conversion with its window and without a display.
    auto [withWindow, withoutDisplay] = timeConversion(x, store, base, root, runs);
    std::printf("conversion of %d sessions × %d readings: %8.1f ms with its window, %8.1f ms without a "
                "display: %.2f×\n",
        sessions, events, withWindow * 1000, withoutDisplay * 1000, withWindow / withoutDisplay);

    // 2. Latency of work queued for the main loop while a spinner turns.
    auto latencies = mainLoopLatencies(x);
    if (latencies.empty())
        return 1;
    std::printf(
        "performOnMainThread while a spinner turns: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
        latencies[latencies.size() / 2] * 1000, latencies[latencies.size() * 99 / 100] * 1000,
        latencies.back() * 1000);

    fs::remove_all(base);
    return 0;
}

int main(int argc, char** argv)
{
    // Failing by an exception still stops the X server and its clients,
    // which would otherwise outlive the benchmark.
    try {
        return measure(argc, argv);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "agent-window-benchmark: %s\n", error.what());
        return 1;
    }
}
