// quorvel-hud: a small floating HUD with the charge, state and time left of
// every battery of this machine, and their power, health, capacity and
// cycles, updated as readings come.

#include "BatteryHUDController.h"
#include "HUDClasses.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <model/Constants.h>
#include <model/LocalBatteryManager.h>
#include <platform/base/Bundle.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/UserDefaults.h>
#include <platform/gui/Application.h>
#include <string>
#include <string_view>
#include <tools/Arguments.h>
#include <tools/SampleMachine.h>
#include <vector>

using namespace Base;
using namespace HW;
using namespace Gfx;
using namespace GUI;
using namespace Model;

#ifndef QUORVEL_VERSION
// Used when the build defines no version; main() hands it to printf's %s, so a definition has to
// be a string.
#    define QUORVEL_VERSION "unknown"
#endif

namespace {

// About what desktop power daemons use: a changed charge shows within half
// a minute, and an idle HUD wakes twice a minute.
constexpr int64_t defaultProbeInterval = 30;

// The descriptions are empty because --help prints the usage text below, not a table made from
// these entries: a new option needs an entry here and its lines there.
constexpr Option options[] = {
    { "root", Option::Value::Required, "DIR", "" },
    { "interval", Option::Value::Required, "SECONDS", "" },
    { "history", Option::Value::Required, "HOURS", "" },
    { "help", Option::Value::None, "", "" },
    { "version", Option::Value::None, "", "" },
};

// The ranges and defaults in this text are typed by hand, so they have to follow the bounds main()
// passes to integer() and the default constants.
constexpr std::string_view usage
    = "Usage: quorvel-hud [--root DIR] [--interval SECONDS] [--history HOURS] [-Setting value]...\n\n"
      "Shows a small floating window with the charge, state, charge bar and time left of\n"
      "every battery of this machine, each on a row of its own with a graph of its charge\n"
      "over the last hours (time on mains power shaded), and below them the power\n"
      "in watts, health, capacity and cycle count of each. Every battery is read when the\n"
      "kernel reports a change and on a timer, on battery and on mains power alike. Drag it\n"
      "anywhere, resize it by its grip, and close it with the button in its top-left corner,\n"
      "Esc or Ctrl+W; its place and size are kept for the next start. When a battery on\n"
      "battery power falls to 10 % or below, it says so once for that discharge through the\n"
      "desktop's notification service. On a machine without a battery it shows the sample\n"
      "laptop of the program's resources.\n\n"
      "Options:\n"
      "  --root DIR          Read the machine from a copy of its files under DIR (as\n"
      "                      QUORVEL_ROOT does).\n"
      "  --interval SECONDS  Read every battery this often, 1 to 86400 (the setting\n"
      "                      QVLProbeInterval for this run).\n"
      "  --history HOURS     Show this many hours of charge under each bar, 0 to 24; 0\n"
      "                      shows no graph (the setting QVLHUDHistoryHours for this run).\n"
      "  --help              Show this help and exit.\n"
      "  --version           Show the version and exit.\n\n"
      "Settings, read from the command line as \"-Key value\" for one run, or from\n"
      "Quorvel.plist in $XDG_CONFIG_HOME (~/.config):\n"
      "  QVLProbeInterval    Seconds between readings (default 30; 0 reads on kernel\n"
      "                      events only).\n"
      "  QVLHUDFrame         The window's place and size, \"{{x, y}, {width, height}}\",\n"
      "                      written when the HUD is moved or resized.\n"
      "  QVLLowBatteryThreshold\n"
      "                      The charge in percent, 1 to 99, at which a battery running\n"
      "                      down is warned of, once per discharge (default 10).\n"
      "  QVLHUDHistoryHours  The hours of charge each battery's graph shows, 0 to 24\n"
      "                      (default 3; 0 shows none), from the sessions that\n"
      "                      'quorvel monitor' stored and the HUD's own readings. The\n"
      "                      graphs are left out while the window is too short for them.\n\n"
      "Environment:\n"
      "  QUORVEL_ROOT        The folder the machine's files are read from (as --root).\n"
      "  QUORVEL_UI_BACKEND  The window system (see the README); gtk by default.\n"
      "  GDK_SCALE, GDK_DPI_SCALE\n"
      "                      The desktop's scale of everything, and of text.\n";

// Returns the exit status, so that main() can report and leave in one statement.
int fail(std::string const& message)
{
    std::fprintf(stderr, "quorvel-hud: %s\nTry 'quorvel-hud --help'.\n", message.c_str());
    return 1;
}

} // namespace

// Splits the command line into options and settings, turns --interval and --history into settings
// too, and passes the settings on to applicationMain() as a command line of their own. Words and
// numbers are checked before the defaults and the environment are touched, so a wrong one ends the
// run early with status 1.
int main(int argc, char** argv)
{
    // Comes before applicationMain(), as the HUD's interface file names these classes.
    ClassRegistry::add(batteryHUDClasses());
    // "-Key value" pairs are settings for this run; the rest are options.
    std::vector<std::string> words;
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // One dash and at least one more character make a setting: "-QVLProbeInterval 60" goes to
        // settings, while "--interval", its "60" and a lone "-" go to words for the option parser.
        bool isSetting = word.size() > 1 && word[0] == '-' && word[1] != '-';
        if (!isSetting) {
            words.emplace_back(word);
            continue;
        }
        if (i + 1 == argc)
            return fail("the setting '" + std::string(word) + "' has no value");
        settings.emplace_back(word);
        // The increment skips the value, which would otherwise be sorted as a word of its own. The
        // value is taken whatever it looks like, even with a dash in front.
        settings.emplace_back(argv[++i]);
    }
    std::string error;
    auto arguments = Arguments::parse(words, options, error);
    if (!arguments)
        return fail(error);
    if (arguments->has("help")) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        // stdout is buffered, so a failed write may show only at the flush; the exit status then
        // tells of it.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arguments->has("version")) {
        std::printf("quorvel-hud %s\n", QUORVEL_VERSION);
        return 0;
    }
    if (!arguments->operands().empty())
        return fail("unexpected argument '" + arguments->operands().front() + "'");
    // The lower bound of 1 keeps out the 0 that the setting itself accepts for reading on kernel
    // events alone.
    auto interval = arguments->integer("interval", defaultProbeInterval, 1, 86400, error);
    if (!interval)
        return fail(error);
    // Passed on only when given: adding the fallback of 30 as well would put it on the command
    // line of every run, ahead of an interval kept in the settings file.
    if (arguments->has("interval")) {
        settings.emplace_back("-" + std::string(QVLProbeIntervalKey));
        settings.push_back(std::to_string(*interval));
    }
    // Zero hours is within the range and means no graph; the test below asks whether there is a
    // value, not whether it is zero.
    auto history = arguments->integer("history", BatteryHUDController::defaultHistoryHours, 0,
        BatteryHUDController::maximumHistoryHours, error);
    if (!history)
        return fail(error);
    if (arguments->has("history")) {
        settings.emplace_back("-" + std::string(BatteryHUDController::historyHoursKey));
        settings.push_back(std::to_string(*history));
    }
    auto defaults = Dictionary::create();
    defaults->setObject(Number::create(defaultProbeInterval), QVLProbeIntervalKey);
    UserDefaults::standardUserDefaults().registerDefaults(*defaults);

    // The machine's files are read from here on; the root is set first.
    if (auto root = arguments->value("root")) {
        if (!FileManager::isDirectoryAtPath(*root))
            return fail("no folder '" + *root + "' for --root");
        // realpath() gives an absolute path, so a relative --root keeps its meaning if the working
        // directory changes; when it fails, the path is used as given. setenv() copies the string,
        // so the buffer may go away with this block.
        char resolved[PATH_MAX];
        ::setenv("QUORVEL_ROOT", ::realpath(root->c_str(), resolved) ? resolved : root->c_str(), 1);
    }
    showSampleMachineWhenNoBattery("quorvel-hud", arguments->has("root"));
    // Holds bare pointers into the strings of settings, so settings must not grow or change from
    // here on; both last until applicationMain() returns.
    std::vector<char*> programAndSettings { argv[0] };
    for (auto& setting : settings)
        programAndSettings.push_back(setting.data());
    // The list ends in a null pointer as argv does, and the count passed on leaves it out: for
    // "--interval 60" alone there are 4 entries and the count is 3.
    programAndSettings.push_back(nullptr);
    return applicationMain(int(programAndSettings.size() - 1), programAndSettings.data(), "BatteryHUD");
}
