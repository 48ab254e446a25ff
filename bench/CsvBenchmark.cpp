// Exports a long history of battery readings as CSV, the header and then one
// line per reading appended into one buffer and written to a file, timing our
// export beside Python's csv writer writing the same rows.
//
//   csv-benchmark [--keep] [EVENTS [RUNS]]     (1000000 readings, best of 3 runs)
//
// The readings are discharge sessions of 1000 readings, one per day. Python
// gets the rows' values from a text file this program writes (one row a line,
// fields separated by tabs), reads them before its clock starts, and times
// only the csv writer writing them to its file. Our export runs as well on
// the same readings decoded from archives of a day each, as the export tool
// reads stored sessions; and the quorvel tool, a process of its own, exports
// the history stored as the store keeps it, one session file a day, reading,
// decoding and writing a file at a time. Every figure is the best of RUNS
// runs. The files go to a temporary folder, removed at the end unless
// --keep is given. PYTHON names the interpreter (default /usr/bin/python3),
// CSV_BENCH_WRITER the timing script (default: the one beside this source),
// QUORVEL_TOOL the tool (default: the one of this build).

#include <model/BatteryEvent.h>
#include <model/CSVWriter.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BenchmarkSupport.h"
#include "HeapCounter.h"
#include "Readings.h"

using namespace Base;
using namespace Model;

namespace {

using namespace benchmark_support;
using EventList = std::vector<std::shared_ptr<QVLEvent>>;

constexpr size_t eventsPerDay = 1000;

EventList makeEvents(size_t count)
{
    auto keys = makeKeys();
    EventList events;
    events.reserve(count);
    for (size_t day = 0; events.size() < count; ++day) {
        auto readings = makeDay(
            day, std::min(eventsPerDay, count - events.size()), keys, EndOfDay::SometimesOnTheCharger);
        events.insert(events.end(), readings.begin(), readings.end());
    }
    return events;
}

// The readings as the export tool reads them: each day's session written to
// an archive and decoded from it, so that the readings of a day share their
// details' key list and their equal numbers.
EventList decodedFromArchives(EventList const& events)
{
    EventList decoded;
    decoded.reserve(events.size());
    for (size_t start = 0; start < events.size(); start += eventsPerDay) {
        auto day = Array::create({});
        for (size_t i = start; i < std::min(events.size(), start + eventsPerDay); ++i)
            day->addObject(events[i]);
        auto bytes = KeyedArchiver::archivedDataWithRootObject(day.get());
        auto back = std::dynamic_pointer_cast<Array>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
        if (!back)
            return {};
        for (auto const& object : back->objects())
            decoded.push_back(std::dynamic_pointer_cast<QVLEvent>(object));
    }
    return decoded;
}

// The export as the application does it.
std::string exportCSV(EventList const& events)
{
    std::string text = QVLEvent::CSVHeader();
    for (auto const& event : events)
        text += event->CSVLineUsingSeparator(",");
    return text;
}

// The export as the quorvel tool does it: lines go through a 1 MiB buffer
// that is written out whenever it fills. Answers the bytes written, 0 on failure.
size_t exportToFile(EventList const& events, std::string const& path)
{
    auto* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    size_t total = 0;
    CSVWriter csv(",", [&](std::string_view text) {
        total += text.size();
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
    csv.writeHeader();
    for (auto const& event : events)
        csv.writeLine(*event);
    bool ok = csv.finish();
    ok = std::fclose(file) == 0 && ok;
    return ok ? total : 0;
}

// The store's folder for the history, one session file a day.
constexpr char const* storeSource = "csv-benchmark";

bool saveHistory(EventList const& events)
{
    MonitoringSession::List sessions;
    for (size_t start = 0; start < events.size(); start += eventsPerDay) {
        auto end = events.begin() + ptrdiff_t(std::min(events.size(), start + eventsPerDay));
        sessions.push_back(std::make_shared<MonitoringSession>(
            MonitoringSession::EventList(events.begin() + ptrdiff_t(start), end)));
    }
    return MonitoringSessionStore::saveToFileSessions(sessions, storeSource, 0).succeeded();
}

// Runs the quorvel tool's export of the stored history into a file and
// times the whole command, from its start to its exit. The tool is started
// by a small process of its own, forked before the benchmark fills its heap:
// a process counts in its peak memory the pages it shared with its parent
// before it ran the tool, and the benchmark's are gigabytes.
class ToolLauncher {
public:
    struct Run {
        double seconds { 0 };
        long peakBytes { 0 };
    };

    // Nothing when no process could be made.
    static std::optional<ToolLauncher> start(std::string tool, std::string output)
    {
        int requests[2];
        int answers[2];
        if (::pipe2(requests, O_CLOEXEC) != 0)
            return std::nullopt;
        if (::pipe2(answers, O_CLOEXEC) != 0) {
            ::close(requests[0]);
            ::close(requests[1]);
            return std::nullopt;
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            serve(requests[0], answers[1], tool, output);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        if (pid < 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            return std::nullopt;
        }
        return ToolLauncher(pid, requests[1], answers[0]);
    }

    ToolLauncher(ToolLauncher&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_requests(std::exchange(other.m_requests, -1))
        , m_answers(std::exchange(other.m_answers, -1))
    { }
    ToolLauncher& operator=(ToolLauncher&&) = delete;
    ~ToolLauncher()
    {
        if (m_pid < 0)
            return;
        ::close(m_requests);
        ::close(m_answers);
        ::waitpid(m_pid, nullptr, 0);
    }

    // Nothing when the tool failed.
    std::optional<Run> run()
    {
        char request = 'r';
        Answer answer;
        if (::write(m_requests, &request, 1) != 1
            || ::read(m_answers, &answer, sizeof answer) != sizeof answer || !answer.succeeded)
            return std::nullopt;
        return answer.run;
    }

private:
    struct Answer {
        Run run;
        bool succeeded { false };
    };

    ToolLauncher(pid_t pid, int requests, int answers)
        : m_pid(pid)
        , m_requests(requests)
        , m_answers(answers)
    { }

    static void serve(int requests, int answers, std::string const& tool, std::string const& output)
    {
        char request;
        while (::read(requests, &request, 1) == 1) {
            Answer answer;
            auto start = Clock::now();
            pid_t child = ::fork();
            if (child == 0) {
                int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::dup2(fd, 1) < 0)
                    ::_exit(127);
                ::execl(tool.c_str(), tool.c_str(), "export", "--source", storeSource, "--index", "0",
                    static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 0;
            struct rusage usage { };
            if (child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)
                && WEXITSTATUS(status) == 0) {
                answer.run = { secondsSince(start), usage.ru_maxrss * 1024 };
                answer.succeeded = true;
            }
            if (::write(answers, &answer, sizeof answer) != sizeof answer)
                return;
        }
    }

    pid_t m_pid { -1 };
    int m_requests { -1 };
    int m_answers { -1 };
};

bool writeFile(std::string const& path, std::string_view bytes)
{
    auto* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::optional<std::string> readFile(std::string const& path)
{
    auto* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    std::fclose(file);
    return text;
}

// The values of every row, for Python: the header's titles on the first line,
// then one reading a line, its date and type, its seven numbers and its two
// words, separated by tabs.
bool writeRows(std::string const& path, EventList const& events)
{
    static constexpr std::string_view titles[] = { "Date", "Type", "Charge", "Voltage", "Amperage",
        "Capacity", "Max Capacity", "Original Capacity", "Cycle Count", "Plugged", "Charging" };
    std::string text;
    for (size_t i = 0; i < std::size(titles); ++i) {
        text += i ? "\t" : "";
        text += localized(titles[i]);
    }
    text += '\n';
    auto yes = localized("yes");
    auto no = localized("no");
    for (auto const& object : events) {
        auto const& event = static_cast<BatteryEvent const&>(*object);
        text += event.date() ? event.date()->description() : std::string {};
        text += '\t';
        text += event.type();
        for (int32_t value : { event.charge(), event.voltage(), event.amperage(), event.capacity(),
                 event.maxCapacity(), event.designCapacity(), event.cycleCount() }) {
            text += '\t';
            text += std::to_string(value);
        }
        text += '\t';
        text += event.isPlugged() ? yes : no;
        text += '\t';
        text += event.isCharging() ? yes : no;
        text += '\n';
    }
    return writeFile(path, text);
}

struct PythonFigures {
    double write { 0 };
    long lines { 0 };
    long bytes { 0 };
};

std::optional<PythonFigures> runPythonWriter(std::string const& rows, std::string const& output, int runs)
{
    auto figures = runPythonScript("csv_write.py", "CSV_BENCH_WRITER", { rows, output, std::to_string(runs) },
        { "write", "lines", "bytes" });
    if (!figures)
        return std::nullopt;
    return PythonFigures { .write = figures->at("write"),
        .lines = long(figures->at("lines")),
        .bytes = long(figures->at("bytes")) };
}

size_t lineCount(std::string_view text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Printing.

void printTime(char const* what, double seconds, size_t lines, size_t bytes)
{
    std::printf("  %-56s %9.1f ms %7.0f ns %8.1f MB/s %6.2f M lines/s\n", what, seconds * 1e3,
        seconds * 1e9 / double(lines), double(bytes) / seconds / 1e6, double(lines) / seconds / 1e6);
}

void printRatio(char const* what, double ratio, char const* goal = nullptr, bool met = true)
{
    if (goal)
        std::printf("  %-56s %9.2fx   %-10s %s\n", what, ratio, goal, verdict(met));
    else
        std::printf("  %-56s %9.2fx\n", what, ratio);
}

// The benchmark's folder and its files.
struct Workspace {
    std::filesystem::path folder;
    std::string ours;
    std::string python;
    std::string rows;
    std::string stored;
    std::string decoded;
};

Workspace makeWorkspace()
{
    auto folder = std::filesystem::temp_directory_path() / ("csv-benchmark-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return { folder, (folder / "ours.csv").string(), (folder / "python.csv").string(),
        (folder / "rows.txt").string(), (folder / "stored.csv").string(), (folder / "decoded.csv").string() };
}

struct Figures {
    size_t bytes { 0 };
    double generation { 0 };
    double exportTime { 0 };
    double build { 0 };
    double write { 0 };
    double lines { 0 };
    double dates { 0 };
    double words { 0 };
    double touch { 0 };
    int64_t exportPeak { 0 };
    uint64_t exportAllocations { 0 };
    size_t decodedBytes { 0 };
    double decoded { 0 };
    std::optional<PythonFigures> python;
    std::optional<ToolLauncher::Run> tool;
};

// Ours: the whole export, and its parts. False, with a message, when the
// export cannot be written.
bool timeOurExport(EventList const& list, Workspace const& workspace, int n, Figures& figures)
{
    figures.exportTime = bestOf(n, [&] {
        figures.bytes = exportToFile(list, workspace.ours);
        return figures.bytes;
    });
    if (figures.bytes == 0) {
        std::fprintf(stderr, "cannot write %s\n", workspace.ours.c_str());
        return false;
    }
    figures.build = bestOf(n, [&] { return exportCSV(list); });
    auto finished = exportCSV(list);
    figures.write = bestOf(n, [&] { return writeFile(workspace.ours, finished); });
    finished = {};
    figures.lines = bestOf(n, [&] {
        size_t total = 0;
        for (auto const& event : list)
            total += event->CSVLineUsingSeparator(",").size();
        return total;
    });
    figures.dates = bestOf(n, [&] {
        size_t total = 0;
        for (auto const& event : list)
            total += event->date()->description().size();
        return total;
    });
    figures.words = bestOf(n, [&] {
        size_t total = 0;
        for (size_t i = 0; i < list.size(); ++i)
            total += localized(i & 1 ? "yes" : "no").size() + localized(i & 2 ? "yes" : "no").size();
        return total;
    });
    // What filling a buffer of the output's size costs in page faults alone.
    figures.touch = bestOf(n, [&] {
        FreshPages pages(figures.bytes);
        if (pages.bytes)
            std::memset(pages.bytes, 1, figures.bytes);
        return pages;
    });
    return true;
}

// The heap the export through CSVWriter takes at its most, its buffer
// included, writing to /dev/null.
void measureExportHeap(EventList const& list, Figures& figures)
{
    heap.start();
    {
        auto written = exportToFile(list, "/dev/null");
        keep(written);
    }
    heap.enabled = false;
    figures.exportPeak = heap.peak;
    figures.exportAllocations = heap.allocations;
}

// The same export of the readings decoded from their archives; the readings
// given are dropped before it is timed.
void timeDecodedExport(EventList list, Workspace const& workspace, int n, Figures& figures)
{
    auto count = list.size();
    auto decoded = decodedFromArchives(list);
    list = {};
    figures.decoded = bestOf(n, [&] {
        figures.decodedBytes = decoded.size() == count ? exportToFile(decoded, workspace.decoded) : 0;
        return figures.decodedBytes;
    });
}

// The quorvel tool exporting the stored history: the best of `n` runs, with
// the highest peak of them.
std::optional<ToolLauncher::Run> timeTool(ToolLauncher& launcher, int n)
{
    std::optional<ToolLauncher::Run> tool;
    for (int run = 0; run < n; ++run) {
        auto each = launcher.run();
        if (!each)
            return std::nullopt;
        long peak = std::max(each->peakBytes, tool ? tool->peakBytes : 0);
        if (!tool || each->seconds < tool->seconds)
            tool = each;
        tool->peakBytes = peak;
    }
    return tool;
}

// Every file holds a line per reading and the header.
struct Comparison {
    size_t ourLines { 0 };
    size_t theirLines { 0 };
    bool sameLines { false };
    bool identical { false };
    bool decodedIdentical { false };
    bool storedIdentical { false };
};

Comparison compareFiles(Workspace const& workspace, size_t lines)
{
    Comparison comparison;
    auto ours = readFile(workspace.ours);
    auto theirs = readFile(workspace.python);
    comparison.ourLines = ours ? lineCount(*ours) : 0;
    comparison.theirLines = theirs ? lineCount(*theirs) : 0;
    comparison.sameLines
        = ours && theirs && comparison.ourLines == comparison.theirLines && comparison.ourLines == lines;
    comparison.identical = ours && theirs && *ours == *theirs;
    auto fromDecoded = readFile(workspace.decoded);
    comparison.decodedIdentical = ours && fromDecoded && *ours == *fromDecoded;
    fromDecoded = {};
    auto fromStore = readFile(workspace.stored);
    comparison.storedIdentical = ours && fromStore && *ours == *fromStore;
    return comparison;
}

void printTimes(Figures const& f, size_t lines)
{
    auto time = [&](char const* what, double seconds) { printTime(what, seconds, lines, f.bytes); };
    std::printf("\n  %-56s %12s %10s %13s %16s\n", "Time", "best", "per line", "rate", "lines");
    time("ours: CSVWriter, header + lines through its 1 MiB buffer", f.exportTime);
    time("  the whole text built in one string instead", f.build);
    time("    and writing that string out (fwrite)", f.write);
    printTime("  the readings decoded from their archives instead", f.decoded, lines, f.decodedBytes);
    time("  the lines alone, each made and dropped", f.lines);
    time("  the dates alone (CalendarDate::description)", f.dates);
    time("  two words' lookups alone (localized)", f.words);
    time("  first touch of fresh memory, as much as the output", f.touch);
    if (f.tool)
        time("quorvel export of the stored history (files read too)", f.tool->seconds);
    else
        std::printf("  quorvel export of the stored history: not measured (the store or the tool failed)\n");
    if (f.python)
        printTime("Python csv.writer: writerows + close (rows ready)", f.python->write, lines,
            size_t(f.python->bytes));
    else
        std::printf("  Python csv writer: not measured (the Python script failed)\n");
}

void printRatios(Figures const& f, Comparison const& c)
{
    std::printf("\n  %-56s %10s   %-10s %s\n", "Ratios", "value", "goal", "");
    if (f.python) {
        printRatio("Python csv writer / our export (time)", f.python->write / f.exportTime, ">= 15x",
            15 * f.exportTime <= f.python->write);
    }
    if (f.python)
        printRatio("Python csv writer / our export of decoded readings", f.python->write / f.decoded);
    if (f.python && f.tool)
        printRatio(
            "Python csv writer / quorvel export of the stored history", f.python->write / f.tool->seconds);
    printRatio("our export / fwrite of the finished buffer", f.exportTime / f.write);
    std::printf("  %-56s %10s   %-10s %s\n", "line counts (ours, Python's, readings + header)",
        (std::to_string(c.ourLines) + ", " + std::to_string(c.theirLines)).c_str(), "equal",
        verdict(c.sameLines));
    std::printf("  %-56s %10s\n", "the two files byte for byte", c.identical ? "identical" : "different");
    std::printf("  %-56s %10s\n", "ours from decoded readings, byte for byte",
        c.decodedIdentical ? "identical" : "different");
    std::printf("  %-56s %10s\n", "quorvel's export of the stored history, byte for byte",
        !f.tool                 ? "not made"
            : c.storedIdentical ? "identical"
                                : "different");
}

void printMemory(Figures const& f, size_t lines)
{
    std::printf("\n  %-56s %12s %10s\n", "Memory (heap bytes)", "bytes", "x output");
    std::printf("  %-56s %12lld %9.2fx\n", "peak while exporting (CSVWriter, its buffer included)",
        static_cast<long long>(f.exportPeak), double(f.exportPeak) / double(f.bytes));
    std::printf("  allocations while exporting: %llu (%.2f a line)\n",
        static_cast<unsigned long long>(f.exportAllocations), double(f.exportAllocations) / double(lines));
    if (f.tool) {
        std::printf("  %-56s %12ld %9.2fx\n", "quorvel export of the stored history: peak resident",
            f.tool->peakBytes, double(f.tool->peakBytes) / double(f.bytes));
    }
}

// Every figure, in the order they are taken. False, with a message, when
// the readings or our export cannot be written.
bool measure(
    size_t events, int n, Workspace const& workspace, std::optional<ToolLauncher>& launcher, Figures& figures)
{
    auto generationStart = Clock::now();
    auto list = makeEvents(events);
    figures.generation = secondsSince(generationStart);
    if (!writeRows(workspace.rows, list)) {
        std::fprintf(stderr, "cannot write %s\n", workspace.rows.c_str());
        return false;
    }
    if (!timeOurExport(list, workspace, n, figures))
        return false;
    measureExportHeap(list, figures);
    // The history stored as the store keeps it, one session file a day,
    // under the benchmark's own data folder.
    bool stored = saveHistory(list);
    timeDecodedExport(std::move(list), workspace, n, figures);
    figures.python = runPythonWriter(workspace.rows, workspace.python, n);
    if (stored && launcher)
        figures.tool = timeTool(*launcher, n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    auto runStart = Clock::now();
    auto arguments = parseArguments(argc, argv, { "--keep" }, { 1000000, 3 }, "[--keep] [EVENTS [RUNS]]");
    if (!arguments)
        return 2;
    bool keepFiles = arguments->has("--keep");
    auto events = size_t(arguments->counts[0]);
    int n = int(arguments->counts[1]);

    auto workspace = makeWorkspace();
    char const* toolPath = std::getenv("QUORVEL_TOOL");
    ::setenv("XDG_DATA_HOME", (workspace.folder / "data").c_str(), 1);
    auto launcher = ToolLauncher::start(toolPath ? toolPath : QUORVEL_TOOL_PATH, workspace.stored);

    Figures figures;
    if (!measure(events, n, workspace, launcher, figures))
        return 1;
    size_t lines = events + 1;
    auto comparison = compareFiles(workspace, lines);

    std::printf("CSV benchmark: %zu battery readings (sessions of %zu, one a day), best of %d runs\n", events,
        eventsPerDay, n);
    std::printf("  our file: %zu bytes, %zu lines (%.1f bytes a line); readings made in %.1f s\n",
        figures.bytes, lines, double(figures.bytes) / double(lines), figures.generation);
    if (figures.python)
        std::printf("  Python's file: %ld bytes, %ld lines\n", figures.python->bytes, figures.python->lines);
    printTimes(figures, lines);
    printRatios(figures, comparison);
    printMemory(figures, lines);

    if (keepFiles) {
        std::printf("\n  files kept in %s\n", workspace.folder.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(workspace.folder, ignored);
    }
    std::printf("  run took %.1f s\n", secondsSince(runStart));
    return comparison.sameLines && comparison.decodedIdentical && figures.tool && comparison.storedIdentical
        ? 0
        : 1;
}
