// quorvel-hud: a small floating HUD with the charge, state and time left of
// this machine's first battery, updated as readings come.

#include "HUDClasses.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <model/LocalBatteryManager.h>
#include <platform/base/Bundle.h>
#include <platform/gui/Application.h>
#include <string>
#include <string_view>
#include <tools/SampleMachine.h>

using namespace Base;
using namespace HW;
using namespace Gfx;
using namespace GUI;
using namespace Model;

#ifndef QUORVEL_VERSION
#    define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr std::string_view usage
    = "Usage: quorvel-hud [--root DIR]\n\n"
      "Shows a small floating window with the charge, state and time left of this\n"
      "machine's first battery, updated with every reading. Drag it anywhere, resize it\n"
      "by its grip, and close it with the button in its top-left corner. On a machine\n"
      "without a battery it shows the sample laptop of the program's resources.\n\n"
      "Options:\n"
      "  --root DIR  Read the machine from a copy of its files under DIR.\n"
      "  --help      Show this help and exit.\n"
      "  --version   Show the version and exit.\n";

int fail(std::string const& message)
{
    std::fprintf(stderr, "quorvel-hud: %s\nTry 'quorvel-hud --help'.\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    ClassRegistry::add(batteryHUDClasses());
    std::string root;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("quorvel-hud %s\n", QUORVEL_VERSION);
            return 0;
        }
        if (argument == "--root" && i + 1 < argc) {
            root = argv[++i];
            continue;
        }
        if (argument.starts_with("--root="))
            root = std::string(argument.substr(7));
        else
            return fail("unexpected argument '" + std::string(argument) + "'");
    }
    // The machine's files are read from here on; the root is set first.
    if (!root.empty()) {
        char resolved[PATH_MAX];
        ::setenv("QUORVEL_ROOT", ::realpath(root.c_str(), resolved) ? resolved : root.c_str(), 1);
    }
    showSampleMachineWhenNoBattery("quorvel-hud", !root.empty());
    char* programOnly[] = { argv[0], nullptr };
    return applicationMain(1, programOnly, "BatteryHUD");
}
