// quorvel monitor: a battery's events as CSV lines, as they come.

#include "Command.h"
#include "OneShotLog.h"
#include "SessionRecorder.h"
#include <limits>
#include <model/Constants.h>
#include <model/LocalBatteryManager.h>
#include <platform/base/Number.h>
#include <platform/base/SystemLog.h>
#include <platform/base/UserDefaults.h>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

constexpr Option options[] = {
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "interval", Option::Value::Required, "SECONDS",
        "Seconds between readings while on mains power (default 60)." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
};

// Everything that can be refused is checked first. The interval and the terminal prefix are then
// set before the recorder runs, because its manager starts monitoring inside recorder.run().
int run(Arguments const& arguments)
{
    std::string error;
    // The upper limit keeps the later casts to int32_t from changing the number.
    auto index = arguments.integer("index", 0, 0, std::numeric_limits<int32_t>::max(), error);
    // Read only when the index was good, so that `error` still holds the text about the index. The
    // range runs from one second to 86400, a day.
    auto interval = index ? arguments.integer("interval", 60, 1, 86400, error) : std::nullopt;
    if (!index || !interval) {
        printError("monitor", error);
        return 1;
    }
    // The braces of this lambda end the OneShotLog as soon as the batteries are counted. If it
    // lived on, the model's messages during the recording would go to the system log and not to
    // the terminal.
    auto count = [] {
        OneShotLog log;
        return LocalBatteryManager::installedBatteries();
    }();
    // Valid numbers end at count - 1: with two batteries, 2 is refused and the message says 0 to
    // 1. With none, even the default 0 is refused.
    if (*index >= count) {
        printError("monitor",
            count == 0 ? std::string("this machine has no battery")
                       : "this machine has no battery " + std::to_string(*index)
                    + " (batteries are numbered from 0 to " + std::to_string(count - 1) + ")");
        return 1;
    }
    // The manager reads the interval when it starts its poll timer.
    UserDefaults::standardUserDefaults().setObject(Number::create(*interval), QVLProbeIntervalKey);
    // What the model says while recording reaches the terminal in the
    // command's own voice.
    SystemLog::setTerminalPrefix("quorvel monitor: ");
    SessionRecorder recorder { int32_t(*index) };
    // Blocks until a signal or a power off stops the run loop; the recorder's destructor then
    // removes its observers and its timer.
    return recorder.run();
}

} // namespace

Command const monitorCommand {
    .name = "monitor",
    .synopsis = "[--index N] [--interval SECONDS]",
    .summary = "Print a battery's readings as CSV while recording a session",
    .description
    = "Prints the CSV header, then one line per event as it happens: the first reading at once,\n"
      "then readings, sleep and wake. On battery power a reading comes whenever the kernel\n"
      "reports a change of a power supply, as often as its driver does so (some report every\n"
      "change of charge, some only changes of state); on mains power a reading is also taken\n"
      "every --interval seconds.\n"
      "\n"
      "The running session is saved into the store every five minutes, before the machine\n"
      "sleeps (a delay lock from the login manager holds the sleep back until it is saved) and\n"
      "when the command stops on SIGINT (Ctrl-C), SIGTERM or the machine powering off; it then\n"
      "exits with status 0.",
    .options = options,
    .operands = Command::Operands::None,
    .run = run,
};
