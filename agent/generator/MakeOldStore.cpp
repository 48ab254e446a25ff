// make-old-store: writes a store the way earlier releases left it, to try
// and measure MigrationAgent on.
//
//   make-old-store --sample FOLDER
//       the bundled sample: two batteries' sessions, battery 0's snapshots
//       and the old log file (run with LC_ALL=C: the log's lines are
//       written in the user's language)
//   make-old-store [--batteries N] [--sessions N] [--events N] [--snapshots N] [--log N] FOLDER
//       N sessions of N readings per battery, N snapshots per battery and an
//       old log file of N lines

#include "OldStore.h"
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

int fail(char const* message, char const* argument = "")
{
    std::fprintf(stderr, "make-old-store: %s%s\n", message, argument);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool sample = false;
    int batteries = 1;
    int sessions = 10;
    int events = 60;
    int snapshots = 0;
    int logLines = 0;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--sample") {
            sample = true;
            continue;
        }
        int* value = argument == "--batteries" ? &batteries
            : argument == "--sessions"         ? &sessions
            : argument == "--events"           ? &events
            : argument == "--snapshots"        ? &snapshots
            : argument == "--log"              ? &logLines
                                               : nullptr;
        if (value) {
            if (++i == argc)
                return fail("missing value after ", argv[i - 1]);
            std::string_view text = argv[i];
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
            if (error != std::errc() || end != text.data() + text.size() || *value < 0)
                return fail("not a count: ", argv[i]);
            continue;
        }
        if (argument.starts_with("-") || !folder.empty())
            return fail("unexpected argument ", argv[i]);
        folder = argument;
    }
    if (folder.empty())
        return fail("no folder given");

    OldStore store(folder);
    bool ok = true;
    if (sample) {
        ok = store.writeSessions(0, 4, 30) && store.writeSessions(1, 3, 20) && store.writeSnapshots(0, 6)
            && store.writeLog(40);
    } else {
        for (int index = 0; ok && index < batteries; ++index) {
            ok = store.writeSessions(index, sessions, events);
            if (ok && snapshots > 0)
                ok = store.writeSnapshots(index, snapshots);
        }
        if (ok && logLines > 0)
            ok = store.writeLog(logLines);
    }
    if (!ok)
        return fail("could not write into ", folder.c_str());
    return 0;
}
