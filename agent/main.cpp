// MigrationAgent: converts what earlier releases stored into the current
// layout of the store, showing its progress in a window (or on standard
// output without a display), then quits on its own.

#include "AgentArguments.h"
#include "AgentClasses.h"
#include "ConsoleStatus.h"
#include "MigrationAgent.h"
#include "PlainConsoleStatus.h"
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <platform/gui/Application.h>
#include <platform/gui/WindowSystem.h>
#include <platform/windowsystems/offscreen/OffscreenWindowSystem.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// Last, as its macros (Status, None, Bool) would clash with names above.
#include <X11/Xlib.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;
using namespace Model;

#ifndef QUORVEL_VERSION
#    define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr std::string_view usage
    = "Usage: MigrationAgent [--help | --version | -Key value ...]\n\n"
      "Converts the monitoring sessions, battery snapshots and log file that earlier\n"
      "releases kept in the store (~/.local/share/Quorvel, or $XDG_DATA_HOME/Quorvel)\n"
      "into the current layout, moves the log file into ~/.local/state/Quorvel (or\n"
      "$XDG_STATE_HOME/Quorvel), shows what it is doing in a window, and quits when\n"
      "done. Nothing is removed before its new copy has been written.\n\n"
      "Without a display (or with QUORVEL_UI_BACKEND=offscreen) each stage is a line\n"
      "on standard output instead; with a window, the lines go there too when standard\n"
      "output is not a terminal.\n\n"
      "Options:\n"
      "  --help       Show this help and exit.\n"
      "  --version    Show the version and exit.\n"
      "  -Key value   A setting for this run, read before the preferences file\n"
      "               (e.g. -QVLStartMonitoringAtLaunch NO).\n";

MigrationAgent* runningAgent = nullptr;

// The connection to the X server is gone (the server stopped, or the
// session ended). Xlib ends the program when this returns, and the window
// system cannot be used again: the conversion goes on without it, on the
// terminal, and the program ends here.
int displayLost(::Display*)
{
    int status = 1;
    if (runningAgent)
        status = runningAgent->continueWithoutDisplay();
    else
        std::fputs("MigrationAgent: the display went away before the conversion started; nothing was "
                   "changed, and running MigrationAgent again converts the store\n",
            stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    ClassRegistry::add(agentClasses());
    // The conversion decodes and encodes one session after another, each
    // needing blocks of the same large sizes: the heap keeps them for the
    // next session instead of handing them back to the system and faulting
    // fresh pages in again for every file. What it keeps is about one
    // session's worth.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    auto arguments = AgentArguments::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (arguments.action) {
    case AgentArguments::Action::ShowHelp:
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    case AgentArguments::Action::ShowVersion:
        std::printf("MigrationAgent %s\n", QUORVEL_VERSION);
        return 0;
    case AgentArguments::Action::Refuse:
        std::fprintf(stderr, "MigrationAgent: %s\nTry 'MigrationAgent --help'.\n", arguments.problem.c_str());
        return 1;
    case AgentArguments::Action::Convert:
        break;
    }

    // A reader of our output that goes away must not stop the conversion.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<ConsoleStatus> console;
    if (!WindowSystem::shared().isError()) {
        if (!::isatty(STDOUT_FILENO))
            console = std::make_unique<PlainConsoleStatus>(STDOUT_FILENO);
        // Set once the window system has opened the display, replacing its
        // own handler, which only exits.
        XSetIOErrorHandler(displayLost);
    } else {
        // No display: the window is made all the same, offscreen, and the
        // stages are shown on the terminal. Nobody sees the window, so it
        // draws nothing (nor loads the fonts it would draw with).
        OffscreenWindowSystem::install(
            OffscreenWindowSystem::defaultScreenFrame, OffscreenWindowSystem::Drawing::WhenAsked);
        console = ConsoleStatus::create(STDOUT_FILENO);
    }

    auto& application = Application::shared();
    if (auto loaded = application.loadMainInterface("MigrationAgent"); loaded.isError()) {
        std::fprintf(
            stderr, "MigrationAgent: cannot load its interface: %s\n", loaded.error().text().c_str());
        return 1;
    }
    auto* agent = dynamic_cast<MigrationAgent*>(application.delegate());
    if (!agent) {
        std::fprintf(
            stderr, "MigrationAgent: its interface makes no MigrationAgent the application's delegate\n");
        return 1;
    }
    agent->setConsole(std::move(console));
    runningAgent = agent;
    int status = application.run();
    agent->waitForWorker();
    return status;
}
