// The footprint of the quorvel tool of this build, beside the same commands
// of the tool as it was before its libraries were split (the "before" tool,
// which scripts/bench builds once into build-bench-before/), in one run:
// the shared libraries `quorvel status` loads, its peak resident memory and
// its processor time, and the resident memory of `quorvel monitor` after an
// hour's worth of readings and saves.
//
//   footprint-benchmark [--details] [SECONDS [RUNS]]     (monitor for 60 s, at least 5; status 20 times)
//
// Both tools read the sample machine (--root resources/sample-machine), each
// with HOME a fresh temporary folder. When dbus-daemon and Python's D-Bus
// mock are installed they run on a private system bus with a mock login
// manager, as on a desktop, where the monitors (and the tool before, even
// for one reading) connect to the login manager; without them they find no
// system bus, and the output says so. `status` is timed in blocks of runs
// of one tool, each after an unmeasured run of it. --details lists,
// for each tool and command, the shared objects mapped and where the
// resident memory lies. QUORVEL_TOOL names the tool (default: this build's),
// QUORVEL_BEFORE_TOOL the tool before and QUORVEL_BEFORE_COMMIT its commit.
// MB are 10^6 bytes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "tests/support/LogindMock.h"

extern char** environ;

namespace {

using namespace benchmark_support;
namespace fs = std::filesystem;

constexpr char const* sampleMachine = QUORVEL_SOURCE_DIR "/resources/sample-machine";
// Time runs sixty times faster than the tool's: a reading every second, as
// the default interval of 60 s gives one a minute, and a save every five
// seconds, as the recorder's timer saves every five minutes.
constexpr double savePeriod = 5; // seconds
constexpr size_t goalLibraries = 20;
constexpr double goalMegabytes = 6;
// The processor time of one `quorvel status`, set where the tool before
// took 20 ms for it.
constexpr double goalMilliseconds = 8;
constexpr double beforeMillisecondsAtGoal = 20;

// A process's environment: ours, with HOME a folder of its own and nothing
// that would move the store or the machine read, or change the loader.
class Environment {
public:
    explicit Environment(std::string const& home)
    {
        static constexpr std::string_view dropped[]
            = { "HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                  "QUORVEL_ROOT=", "LD_PRELOAD=", "LD_DEBUG=", "LD_LIBRARY_PATH=" };
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text = *entry;
            if (std::ranges::none_of(dropped, [&](auto prefix) { return text.starts_with(prefix); }))
                m_entries.emplace_back(text);
        }
        m_entries.push_back("HOME=" + home);
        for (auto& entry : m_entries)
            m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    Environment(Environment const&) = delete;
    Environment& operator=(Environment const&) = delete;

    char** pointers() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// Starts `tool` with the arguments, its standard output on `output` and its
// errors discarded; -1 when it cannot be started.
pid_t spawn(
    std::string const& tool, std::vector<std::string> const& arguments, std::string const& home, int output)
{
    std::vector<char*> argv { const_cast<char*>(tool.c_str()) };
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Environment environment(home);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environment.pointers()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A temporary home folder, removed with everything in it when destroyed.
class TemporaryHome {
public:
    explicit TemporaryHome(std::string const& name)
        : m_path(
            (fs::temp_directory_path() / ("footprint-benchmark-" + std::to_string(::getpid()) + "-" + name))
                .string())
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    TemporaryHome(TemporaryHome const&) = delete;
    TemporaryHome& operator=(TemporaryHome const&) = delete;
    ~TemporaryHome()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// What a running process holds: the shared objects mapped in it, and its
// resident memory now, at its peak and by mapping (kilobytes, as the kernel
// counts them).
struct ProcessView {
    std::vector<std::string> libraries;
    std::map<std::string, long> residentByMapping;
    long resident { 0 };
    long peak { 0 };
};

// Whether the file is an ELF shared object (ET_DYN); the program itself is
// one too when it is position-independent, and is told apart by its path.
bool isSharedObject(std::string const& path)
{
    static constexpr unsigned char magic[] = { 0x7f, 'E', 'L', 'F' };
    constexpr size_t typeAt = 16; // e_type, little-endian on this machine
    unsigned char header[18] {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    return std::equal(std::begin(magic), std::end(magic), header) && header[typeAt] == 3
        && header[typeAt + 1] == 0;
}

// The kernel's figure of /proc/PID/status named `field`, in kB; 0 when absent.
long statusField(pid_t pid, std::string_view field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

// The process's mappings from /proc/PID/smaps: every mapping's resident
// kilobytes summed by file (anonymous ones as "[anonymous]"), and the
// shared objects among the files.
//
// The libraries are counted from what is mapped rather than with the
// loader's LD_DEBUG=libs or from ldd: the mappings hold what the loader
// loaded at start, what was opened later with dlopen() (character set
// converters, modules) and nothing that was closed again, and reading them
// needs no preloaded library or ptrace, either of which would put something
// of its own into the process measured.
ProcessView viewProcess(pid_t pid)
{
    ProcessView view;
    char exe[4096] {};
    auto exeLength = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    std::string program(exe, exeLength > 0 ? size_t(exeLength) : 0);
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::set<std::string> files;
    std::string line;
    std::string mapping;
    while (std::getline(smaps, line)) {
        auto firstSpace = line.find(' ');
        if (firstSpace != std::string::npos && line[firstSpace - 1] == ':') {
            if (line.starts_with("Rss:"))
                view.residentByMapping[mapping] += std::strtol(line.c_str() + 4, nullptr, 10);
            continue;
        }
        // address perms offset device inode [path]
        int pathAt = 0;
        char address[64];
        char perms[8];
        unsigned long long offset = 0;
        char device[16];
        unsigned long inode = 0;
        if (std::sscanf(
                line.c_str(), "%63s %7s %llx %15s %lu %n", address, perms, &offset, device, &inode, &pathAt)
            < 5)
            continue;
        mapping = pathAt > 0 ? line.substr(size_t(pathAt)) : std::string();
        if (mapping.ends_with(" (deleted)"))
            mapping.resize(mapping.size() - 10);
        if (mapping.empty())
            mapping = "[anonymous]";
        else if (mapping.front() == '/' && mapping != program)
            files.insert(mapping);
    }
    for (auto const& file : files) {
        if (isSharedObject(file))
            view.libraries.push_back(file);
    }
    view.resident = statusField(pid, "VmRSS");
    view.peak = statusField(pid, "VmHWM");
    return view;
}

// The system call the process waits in, as /proc/PID/syscall shows it:
// its number and first argument; nothing while it runs.
std::optional<std::pair<long, long>> blockedCall(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    std::string first;
    if (!(file >> number >> first) || number == "running")
        return std::nullopt;
    return std::pair { std::strtol(number.c_str(), nullptr, 10), std::strtol(first.c_str(), nullptr, 16) };
}

// A pipe whose buffer is full, so that a process writing into it waits.
std::optional<std::pair<int, int>> fullPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    char block[4096] {};
    while (::write(ends[1], block, sizeof block) > 0) { }
    while (::write(ends[1], block, 1) > 0) { }
    // The descriptions are shared with the process, which must wait, not fail.
    ::fcntl(ends[1], F_SETFL, 0);
    ::fcntl(ends[0], F_SETFL, 0);
    return std::pair { ends[0], ends[1] };
}

struct StatusSnapshot {
    ProcessView view;
    bool succeeded { false };
};

// Runs `quorvel status` with its standard output on a full pipe: when it
// writes its report, its work is done and it waits there, and its mappings
// and peak are read before the pipe is drained and it exits.
StatusSnapshot snapshotStatus(std::string const& tool)
{
    StatusSnapshot snapshot;
    TemporaryHome home("status");
    auto pipe = fullPipe();
    if (!pipe)
        return snapshot;
    auto [readEnd, writeEnd] = *pipe;
    pid_t pid = spawn(tool, { "status", "--root", sampleMachine }, home.path(), writeEnd);
    ::close(writeEnd);
    bool caught = false;
    auto start = Clock::now();
    while (pid > 0 && !caught && secondsSince(start) < 30) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        auto call = blockedCall(pid);
        caught = call && (call->first == SYS_write || call->first == SYS_writev)
            && call->second == STDOUT_FILENO;
        if (caught)
            snapshot.view = viewProcess(pid);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (pid > 0 && !caught)
        ::kill(pid, SIGKILL);
    char buffer[65536];
    while (pid > 0 && ::read(readEnd, buffer, sizeof buffer) > 0) { }
    ::close(readEnd);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        snapshot.succeeded = caught && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return snapshot;
}

struct ProcessorTimes {
    double median { 0 };
    double best { 0 };
    double wallMedian { 0 };
    bool succeeded { false };
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

// The processor time (user + system) and the wall time of one run of
// `quorvel status`, the processor time from the kernel's accounting of the
// process once it has ended; nothing when it failed.
std::optional<std::pair<double, double>> timeStatusOnce(
    std::string const& tool, std::string const& home, int output)
{
    auto start = Clock::now();
    pid_t pid = spawn(tool, { "status", "--root", sampleMachine }, home, output);
    int status = 0;
    struct rusage usage { };
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    double wall = secondsSince(start);
    double processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return std::pair { processor, wall };
}

// `runs` runs of `quorvel status` of each tool, in blocks of a few runs
// that follow one unmeasured run of the same tool, as a person who runs it
// finds it (and a benchmark tool measures it): the tools' blocks take turns,
// so that both meet the machine in the same moods. Runs of the tools taken
// one for one would have each start after the other had filled the
// processor's caches with its own libraries, which costs the smaller tool
// more than it costs the larger.
std::vector<ProcessorTimes> timeStatus(std::vector<std::string> const& tools, int runs)
{
    constexpr int block = 5;
    TemporaryHome home("status-times");
    int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::vector<double>> processor(tools.size());
    std::vector<std::vector<double>> wall(tools.size());
    std::vector<bool> failed(tools.size());
    for (int done = 0; done < runs; done += block) {
        for (size_t i = 0; i < tools.size(); ++i) {
            if (failed[i] || !timeStatusOnce(tools[i], home.path(), output)) {
                failed[i] = true;
                continue;
            }
            for (int run = done; run < std::min(done + block, runs) && !failed[i]; ++run) {
                auto times = timeStatusOnce(tools[i], home.path(), output);
                failed[i] = !times;
                if (times) {
                    processor[i].push_back(times->first);
                    wall[i].push_back(times->second);
                }
            }
        }
    }
    ::close(output);
    std::vector<ProcessorTimes> figures(tools.size());
    for (size_t i = 0; i < tools.size(); ++i) {
        if (failed[i])
            continue;
        figures[i] = { median(processor[i]), *std::ranges::min_element(processor[i]), median(wall[i]), true };
    }
    return figures;
}

// One `quorvel monitor` of a tool, in a home of its own, printing into a
// file there.
class Monitor {
public:
    Monitor(std::string const& tool, std::string const& name)
        : m_home(name)
        , m_outputPath(m_home.path() + "/monitor.csv")
    {
        int output = ::open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output >= 0) {
            m_pid = spawn(
                tool, { "monitor", "--root", sampleMachine, "--interval", "1" }, m_home.path(), output);
            ::close(output);
        }
    }
    Monitor(Monitor const&) = delete;
    Monitor& operator=(Monitor const&) = delete;
    ~Monitor() { stop(); }

    // Whether it still runs; one that has ended is forgotten.
    bool running()
    {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) != 0)
            m_pid = -1;
        return m_pid > 0;
    }
    ProcessView view() const { return m_pid > 0 ? viewProcess(m_pid) : ProcessView {}; }

    // Stops it as the session manager does, with SIGTERM; true when it
    // saved and exited well.
    bool stop()
    {
        if (m_pid <= 0)
            return false;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        bool ended = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The lines it printed, the CSV header not counted.
    long linesPrinted() const
    {
        std::ifstream file(m_outputPath);
        long lines = -1;
        std::string line;
        while (std::getline(file, line))
            ++lines;
        return std::max(lines, 0L);
    }

    // The session files in its store.
    long sessionFiles() const
    {
        long count = 0;
        std::error_code error;
        for (auto const& entry : fs::recursive_directory_iterator(m_home.path() + "/.local/share", error)) {
            if (entry.is_regular_file() && entry.path().extension() == ".monitoringsession")
                ++count;
        }
        return count;
    }

private:
    TemporaryHome m_home;
    std::string m_outputPath;
    pid_t m_pid { -1 };
};

struct MonitorFigures {
    ProcessView early;
    ProcessView late;
    long lines { 0 };
    long sessionFiles { 0 };
    bool succeeded { false };
};

// The tools' monitors side by side for `seconds`, with a sleep and a wake
// announced by the login manager (when there is one) every save period.
// Their resident memory is read two seconds after the start and at the end.
std::vector<MonitorFigures> runMonitors(
    std::vector<std::string> const& tools, double seconds, LogindMock* logind)
{
    std::vector<std::unique_ptr<Monitor>> monitors;
    for (size_t i = 0; i < tools.size(); ++i)
        monitors.push_back(std::make_unique<Monitor>(tools[i], "monitor-" + std::to_string(i)));
    std::vector<MonitorFigures> figures(tools.size());
    auto start = Clock::now();
    auto waitUntil = [&](double moment) {
        auto left = moment - secondsSince(start);
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
    };
    waitUntil(2);
    for (size_t i = 0; i < monitors.size(); ++i)
        figures[i].early = monitors[i]->view();
    for (double sleep = savePeriod / 2; logind && sleep + 0.5 < seconds; sleep += savePeriod) {
        waitUntil(sleep);
        logind->emit("PrepareForSleep", true);
        waitUntil(sleep + 0.2);
        logind->emit("PrepareForSleep", false);
    }
    waitUntil(seconds);
    for (size_t i = 0; i < monitors.size(); ++i) {
        auto& each = figures[i];
        bool running = monitors[i]->running();
        each.late = monitors[i]->view();
        each.succeeded = running && monitors[i]->stop();
        each.lines = monitors[i]->linesPrinted();
        each.sessionFiles = monitors[i]->sessionFiles();
    }
    return figures;
}

// Printing.

constexpr int labelWidth = 56;

struct Tool {
    std::string name;
    std::string path;
    bool present { false };
    StatusSnapshot status;
    ProcessorTimes times;
    MonitorFigures monitor;
};

double megabytes(long kilobytes)
{
    return double(kilobytes) * 1024 / 1e6;
}

size_t ownLibraries(ProcessView const& view, std::string const& tool)
{
    // The tool lies in tools/ of its build folder, its libraries elsewhere in it.
    std::error_code ignored;
    auto build = fs::weakly_canonical(fs::path(tool).parent_path().parent_path(), ignored).string() + "/";
    return size_t(
        std::ranges::count_if(view.libraries, [&](auto const& path) { return path.starts_with(build); }));
}

// A row: each tool's figure (or why there is none), then the goal and
// whether this build meets it.
template<typename Figure>
void printRow(char const* what, std::vector<Tool> const& tools, Figure figure, char const* goal = nullptr,
    bool met = true)
{
    std::printf("  %-*s", labelWidth, what);
    for (auto const& tool : tools)
        std::printf(" %14s", tool.present ? figure(tool).c_str() : "not built");
    if (goal)
        std::printf("   %-10s %s", goal, verdict(met));
    std::printf("\n");
}

std::string formatted(char const* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void printStatusRows(std::vector<Tool> const& tools, int runs)
{
    auto const& ours = tools.front();
    auto failed = [](Tool const& tool) { return !tool.status.succeeded; };
    printRow(
        "status: shared libraries loaded", tools,
        [&](Tool const& tool) {
            return failed(tool) ? "failed" : std::to_string(tool.status.view.libraries.size());
        },
        formatted("<= %.0f", double(goalLibraries)).c_str(),
        !failed(ours) && ours.status.view.libraries.size() <= goalLibraries);
    printRow("  of them the project's own", tools, [&](Tool const& tool) {
        return failed(tool) ? "failed" : std::to_string(ownLibraries(tool.status.view, tool.path));
    });
    printRow(
        "status: peak resident (VmHWM)", tools,
        [&](Tool const& tool) {
            return failed(tool) ? "failed" : formatted("%.2f MB", megabytes(tool.status.view.peak));
        },
        formatted("<= %.0f MB", goalMegabytes).c_str(),
        !failed(ours) && megabytes(ours.status.view.peak) <= goalMegabytes);
    char label[96];
    auto time = [](Tool const& tool, double seconds) {
        return tool.times.succeeded ? formatted("%.2f ms", seconds * 1e3) : std::string("failed");
    };
    std::snprintf(label, sizeof label, "status: processor time (user + sys), median of %d", runs);
    printRow(
        label, tools, [&](Tool const& tool) { return time(tool, tool.times.median); },
        formatted("<= %.0f ms", goalMilliseconds).c_str(),
        ours.times.succeeded && ours.times.median * 1e3 <= goalMilliseconds);
    // The goal was set where the tool before took 20 ms; on a machine
    // that runs both faster or slower, the same cut is this part of its time.
    auto const* before
        = tools.size() > 1 && tools[1].present && tools[1].times.succeeded ? &tools[1] : nullptr;
    printRow(
        "  as a part of the tool before's", tools,
        [&](Tool const& tool) {
            if (!before || !tool.times.succeeded)
                return std::string("-");
            return formatted("%.2f", tool.times.median / before->times.median);
        },
        before ? formatted("<= %.2f", goalMilliseconds / beforeMillisecondsAtGoal).c_str() : nullptr,
        before && ours.times.succeeded
            && ours.times.median / before->times.median <= goalMilliseconds / beforeMillisecondsAtGoal);
    std::snprintf(label, sizeof label, "status: processor time (user + sys), best of %d", runs);
    printRow(label, tools, [&](Tool const& tool) { return time(tool, tool.times.best); });
    std::snprintf(label, sizeof label, "status: wall time, median of %d", runs);
    printRow(label, tools, [&](Tool const& tool) { return time(tool, tool.times.wallMedian); });
}

void printMonitorRows(std::vector<Tool> const& tools, double seconds)
{
    auto const& ours = tools.front();
    auto failed = [](Tool const& tool) { return !tool.monitor.succeeded; };
    auto resident = [&](Tool const& tool, long kilobytes) {
        return failed(tool) ? std::string("failed") : formatted("%.2f MB", megabytes(kilobytes));
    };
    char label[96];
    printRow("monitor: resident 2 s after its start (VmRSS)", tools,
        [&](Tool const& tool) { return resident(tool, tool.monitor.early.resident); });
    std::snprintf(label, sizeof label, "monitor: resident after %.0f s (VmRSS)", seconds);
    printRow(
        label, tools, [&](Tool const& tool) { return resident(tool, tool.monitor.late.resident); },
        formatted("<= %.0f MB", goalMegabytes).c_str(),
        !failed(ours) && megabytes(ours.monitor.late.resident) <= goalMegabytes);
    std::snprintf(label, sizeof label, "monitor: peak resident over %.0f s (VmHWM)", seconds);
    printRow(label, tools, [&](Tool const& tool) { return resident(tool, tool.monitor.late.peak); });
    printRow("monitor: shared libraries loaded", tools, [&](Tool const& tool) {
        return failed(tool) ? "failed" : std::to_string(tool.monitor.late.libraries.size());
    });
    printRow("monitor: lines printed, session files saved", tools, [&](Tool const& tool) {
        return std::to_string(tool.monitor.lines) + ", " + std::to_string(tool.monitor.sessionFiles);
    });
}

// Where a process's resident memory lies, largest first, and its shared
// objects.
void printDetails(std::string const& title, ProcessView const& view)
{
    std::printf("\n  %s: %zu shared objects, %.2f MB resident\n", title.c_str(), view.libraries.size(),
        megabytes(view.resident));
    std::vector<std::pair<long, std::string>> mappings;
    for (auto const& [name, kilobytes] : view.residentByMapping)
        mappings.emplace_back(kilobytes, name);
    std::ranges::sort(mappings, std::greater<> {});
    for (auto const& [kilobytes, name] : mappings) {
        if (kilobytes > 0)
            std::printf("    %7ld kB  %s\n", kilobytes, name.c_str());
    }
}

void printHeader(std::vector<Tool> const& tools, double seconds, bool bus)
{
    std::printf("Footprint benchmark: the quorvel tool of this build beside the tool before, in one run\n");
    for (auto const& tool : tools)
        std::printf("  %-16s %s%s\n", (tool.name + ":").c_str(), tool.path.c_str(),
            tool.present ? "" : " (not built: scripts/bench footprint builds it)");
    char const* language = std::getenv("LANG");
    std::printf(
        "  machine:         --root resources/sample-machine, HOME a fresh temporary folder, LANG=%s\n",
        language ? language : "");
    std::printf("  system bus:      %s\n",
        bus ? "a private one with a mock login manager, as on a desktop"
            : "none (dbus-daemon or Python's D-Bus mock missing), so no login manager");
    std::printf(
        "  status:          'quorvel status --root DIR'; libraries and peak taken as it writes its report\n");
    std::printf("  monitor:         'quorvel monitor --root DIR --interval 1' for %.0f s, time sixty times "
                "faster: a\n"
                "                   reading a second, as the default interval of 60 s gives one a minute",
        seconds);
    if (bus)
        std::printf(
            ", and a sleep\n"
            "                   and a wake every %.0f s, each sleep saving the session as the recorder's\n"
            "                   five-minute timer does",
            savePeriod);
    std::printf(": an hour's worth every minute\n\n");
    std::printf("  %-*s", labelWidth, "");
    for (auto const& tool : tools)
        std::printf(" %14s", tool.name.c_str());
    std::printf("   %-10s\n", "goal");
}

// The mock login manager on a private system bus, or nothing when it cannot
// be had. The daemons it starts log on their standard output and error,
// which are /dev/null for them rather than the benchmark's report.
std::unique_ptr<LogindMock> startLogindMock()
{
    std::fflush(stdout);
    std::fflush(stderr);
    int output = ::dup(STDOUT_FILENO);
    int errors = ::dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    auto logind = std::make_unique<LogindMock>();
    ::dup2(output, STDOUT_FILENO);
    ::dup2(errors, STDERR_FILENO);
    ::close(output);
    ::close(errors);
    if (!logind->isReady())
        logind.reset();
    return logind;
}

// This build's tool, and the tool before when it has been built.
std::vector<Tool> findTools()
{
    char const* ours = std::getenv("QUORVEL_TOOL");
    char const* before = std::getenv("QUORVEL_BEFORE_TOOL");
    char const* commit = std::getenv("QUORVEL_BEFORE_COMMIT");
    std::vector<Tool> tools(2);
    tools[0].name = "this build";
    tools[0].path = ours ? ours : QUORVEL_TOOL_PATH;
    tools[1].name = commit ? std::string("before ") + commit : std::string("before");
    tools[1].path = before ? before : QUORVEL_SOURCE_DIR "/build-bench-before/build/tools/quorvel";
    for (auto& tool : tools) {
        tool.path = fs::absolute(tool.path).lexically_normal().string();
        tool.present = ::access(tool.path.c_str(), X_OK) == 0;
    }
    return tools;
}

// Every figure of the tools that are there: the status snapshots, the
// processor times, then the monitors side by side.
void measure(std::vector<Tool>& tools, double seconds, int runs, LogindMock* logind)
{
    std::vector<Tool*> present;
    std::vector<std::string> paths;
    for (auto& tool : tools) {
        if (tool.present) {
            present.push_back(&tool);
            paths.push_back(tool.path);
        }
    }
    for (auto* tool : present)
        tool->status = snapshotStatus(tool->path);
    auto times = timeStatus(paths, runs);
    auto monitors = runMonitors(paths, seconds, logind);
    for (size_t i = 0; i < present.size(); ++i) {
        present[i]->times = times[i];
        present[i]->monitor = monitors[i];
    }
}

} // namespace

int main(int argc, char** argv)
{
    auto arguments = parseArguments(argc, argv, { "--details" }, { 60, 20 }, "[--details] [SECONDS [RUNS]]");
    if (!arguments)
        return 2;
    double seconds = double(std::max(arguments->counts[0], 5L));
    int runs = int(arguments->counts[1]);
    auto tools = findTools();
    if (!tools.front().present) {
        std::fprintf(stderr, "footprint-benchmark: no tool at %s\n", tools.front().path.c_str());
        return 1;
    }
    auto logind = startLogindMock();

    measure(tools, seconds, runs, logind.get());
    printHeader(tools, seconds, logind != nullptr);
    printStatusRows(tools, runs);
    printMonitorRows(tools, seconds);
    if (arguments->has("--details")) {
        for (auto const& tool : tools) {
            if (!tool.present)
                continue;
            printDetails(tool.name + ", status", tool.status.view);
            printDetails(tool.name + ", monitor at the end", tool.monitor.late);
        }
    }
    auto const& ours = tools.front();
    return ours.status.succeeded && ours.times.succeeded && ours.monitor.succeeded ? 0 : 1;
}
