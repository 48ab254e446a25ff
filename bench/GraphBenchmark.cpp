// Draws the charge graph of a long stored history with quorvel graph, as a
// whole process from its start to its exit, beside matplotlib and gnuplot
// drawing the same readings from the CSV file that quorvel export makes of
// the store, each to a 1600 x 900 PNG; then the same graph of a history
// three times as long, to show that the time grows with the readings and
// the memory does not.
//
//   graph-benchmark [--keep] [SESSIONS [EVENTS [RUNS]]]
//                   (1000 sessions of 1000 readings, then three times the
//                   sessions; best of 3 runs, the references best of 2)
//
// Each store lives in a temporary folder (XDG_DATA_HOME points into it
// before anything computes a path); with --keep it is named after the
// sizes, kept at the end and used again by the next run of the same sizes.
// Peak memory is the largest resident set of the process (wait4's maxrss).
// PYTHON names the interpreter (default /usr/bin/python3), GNUPLOT gnuplot
// (default gnuplot).

#include "BenchmarkSupport.h"
#include "Readings.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace benchmark_support;
namespace fs = std::filesystem;

constexpr char const* storeSource = "graph-benchmark";

struct Run {
    double seconds { 0 };
    double peakMegabytes { 0 };
    bool succeeded { false };
};

// The program from its start to its exit, its output to a file (or thrown
// away), its time and its peak resident memory.
Run runProcess(std::vector<std::string> const& arguments, std::string const& output = "/dev/null")
{
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    struct rusage usage { };
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    Run run;
    run.seconds = secondsSince(start);
    run.peakMegabytes = double(usage.ru_maxrss) / 1024;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run bestRun(int runs, std::vector<std::string> const& arguments)
{
    Run best;
    for (int i = 0; i < runs; ++i) {
        auto run = runProcess(arguments);
        if (!run.succeeded)
            return run;
        if (!best.succeeded || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

// A store of `sessions` days of `events` readings for the battery
// "graph-benchmark-0", one session file a day, made a day at a time. The
// last hour of every tenth day is on mains power.
bool fillStore(long sessions, long events)
{
    auto keys = makeKeys();
    for (long day = 0; day < sessions; ++day) {
        auto session = std::make_shared<Model::MonitoringSession>(
            makeDay(size_t(day), size_t(events), keys, EndOfDay::SometimesOnTheCharger));
        if (!Model::MonitoringSessionStore::saveToFileSessions({ session }, storeSource, 0).succeeded())
            return false;
    }
    return true;
}

struct Workspace {
    fs::path folder;
    bool keep { false };
    ~Workspace()
    {
        if (!keep && !folder.empty()) {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    }
};

std::optional<fs::path> prepare(Workspace& workspace, long sessions, long events, bool keep)
{
    auto base = fs::temp_directory_path();
    if (keep) {
        workspace.folder
            = base / ("quorvel-graph-benchmark-" + std::to_string(sessions) + "x" + std::to_string(events));
        workspace.keep = true;
    } else {
        std::string pattern = (base / "quorvel-graph-benchmark-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return std::nullopt;
        workspace.folder = pattern;
    }
    auto data = workspace.folder / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    auto made = workspace.folder / "made";
    if (!fs::exists(made)) {
        std::error_code error;
        fs::remove_all(data, error);
        fs::create_directories(data);
        std::printf("making a store of %ld sessions of %ld readings in %s\n", sessions, events,
            workspace.folder.c_str());
        std::fflush(stdout);
        if (!fillStore(sessions, events))
            return std::nullopt;
        std::fclose(std::fopen(made.c_str(), "w"));
    }
    return workspace.folder;
}

std::vector<std::string> ourCommand(fs::path const& folder)
{
    return { QUORVEL_TOOL_PATH, "graph", "charge", "--source", storeSource, "--width", "1600", "--height",
        "900", "--output", (folder / "quorvel.png").string() };
}

void printRow(char const* name, Run const& run, double ours)
{
    if (!run.succeeded) {
        std::printf("  %-34s  failed or not installed\n", name);
        return;
    }
    std::printf("  %-34s %8.3f s  %7.1f MB peak", name, run.seconds, run.peakMegabytes);
    if (ours > 0 && run.seconds != ours)
        std::printf("   %5.1fx our time", run.seconds / ours);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    auto arguments = parseArguments(
        argc, argv, { "--keep", "--reuse" }, { 1000, 1000, 3 }, "[--keep] [SESSIONS [EVENTS [RUNS]]]");
    if (!arguments)
        return 2;
    long sessions = arguments->counts[0];
    long events = arguments->counts[1];
    int runs = int(arguments->counts[2]);
    bool keep = arguments->has("--keep") || arguments->has("--reuse");
    char const* python = std::getenv("PYTHON");
    char const* gnuplot = std::getenv("GNUPLOT");

    double small = 0;
    double smallPeak = 0;
    {
        Workspace workspace;
        auto folder = prepare(workspace, sessions, events, keep);
        if (!folder) {
            std::fprintf(stderr, "graph-benchmark: cannot make the store\n");
            return 1;
        }
        auto csv = (*folder / "readings.csv").string();
        if (!fs::exists(csv)
            && !runProcess({ QUORVEL_TOOL_PATH, "export", "--source", storeSource }, csv).succeeded) {
            std::fprintf(stderr, "graph-benchmark: quorvel export failed\n");
            return 1;
        }
        long readings = sessions * events;
        std::printf(
            "charge graph of %ld readings (%ld sessions), 1600 x 900 PNG, whole process, best of %d\n",
            readings, sessions, runs);
        auto ours = bestRun(runs, ourCommand(*folder));
        auto matplotlib = bestRun(std::min(runs, 2),
            { python ? python : "/usr/bin/python3", QUORVEL_BENCH_DIR "/graph_matplotlib.py", csv,
                (*folder / "matplotlib.png").string() });
        auto gnuplotRun = bestRun(std::min(runs, 2),
            { gnuplot ? gnuplot : "gnuplot", "-e",
                "source='" + csv + "'; output='" + (*folder / "gnuplot.png").string() + "'",
                QUORVEL_BENCH_DIR "/graph_gnuplot.gp" });
        printRow("quorvel graph (from the store)", ours, 0);
        printRow("matplotlib (from the CSV)", matplotlib, ours.seconds);
        printRow("gnuplot pngcairo (from the CSV)", gnuplotRun, ours.seconds);
        if (ours.succeeded) {
            if (matplotlib.succeeded)
                std::printf("  goal: 10x faster than matplotlib: %s (%.1fx)\n",
                    verdict(matplotlib.seconds >= 10 * ours.seconds), matplotlib.seconds / ours.seconds);
            if (gnuplotRun.succeeded)
                std::printf("  goal: 3x faster than gnuplot: %s (%.1fx)\n",
                    verdict(gnuplotRun.seconds >= 3 * ours.seconds), gnuplotRun.seconds / ours.seconds);
        }
        small = ours.succeeded ? ours.seconds : 0;
        smallPeak = ours.peakMegabytes;
    }
    {
        Workspace workspace;
        long more = sessions * 3;
        auto folder = prepare(workspace, more, events, keep);
        if (!folder) {
            std::fprintf(stderr, "graph-benchmark: cannot make the store\n");
            return 1;
        }
        std::printf("\nthe same of %ld readings (%ld sessions)\n", more * events, more);
        auto ours = bestRun(runs, ourCommand(*folder));
        printRow("quorvel graph (from the store)", ours, 0);
        if (ours.succeeded && small > 0) {
            std::printf(
                "  time: %.2fx that of a third of the readings (3.00x is linear)\n", ours.seconds / small);
            std::printf("  goal: peak memory under 64 MB: %s (%.1f MB; %.1f MB with a third)\n",
                verdict(ours.peakMegabytes < 64), ours.peakMegabytes, smallPeak);
        }
    }
    return 0;
}
