// Fills the session store of one battery with a long history, one discharge
// session per day, and reads it back and saves it unchanged, timing our store
// beside a plain read of the same files, libplist, Python's plistlib and a
// plain stat() of every file, and counting the heap the loaded sessions keep.
//
//   store-benchmark [--keep] [SESSIONS [EVENTS [RUNS]]]
//                   (1000 sessions of 1000 readings, best of 2 runs)
//
// The store lives in a temporary home folder (HOME is set before anything
// computes a path) and is removed at the end. With --keep (or --reuse) the
// home folder is named after the sizes, kept at the end and used again by the
// next run of the same sizes, which saves generating it. Every C++ figure is
// the best of RUNS runs; plistlib runs once. Freeing what a run made is never
// timed: libplist and plistlib are timed file by file, each file's tree freed
// after its clock stops, while our load keeps every session. PYTHON names the
// interpreter (default /usr/bin/python3), STORE_BENCH_PLISTLIB the timing
// script (default: the one beside this source).

#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <plist/plist.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef QUORVEL_BENCH_DIR
#    define QUORVEL_BENCH_DIR "."
#endif

#include "BenchmarkSupport.h"
#include "HeapCounter.h"
#include "PlistSupport.h"

using namespace Base;
using namespace Model;

namespace {

using namespace benchmark_support;

constexpr char const* batteryIdentifier = "InternalBattery-0";
constexpr int32_t batteryIndex = 0;

// The best of `runs` passes over the files of the summed time of `parse` on
// each, in seconds. `prepare` runs before each clock starts; what `parse`
// returns is handed to `check` and destroyed after its clock stops, so a
// reader that builds a tree per file is timed without freeing it and without
// holding every file's tree at once.
template<typename Prepare, typename Parse, typename Check>
double bestPerFile(int runs, size_t files, Prepare prepare, Parse parse, Check check)
{
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        double total = 0;
        for (size_t i = 0; i < files; ++i) {
            prepare(i);
            auto start = Clock::now();
            auto result = parse(i);
            total += secondsSince(start);
            keep(result);
            check(i, result);
        }
        best = std::min(best, total);
    }
    return best;
}

// What a reader of the store does with it: the sum of every reading's charge
// over all sessions, and the number of readings.
struct Totals {
    size_t sessions { 0 };
    size_t events { 0 };
    int64_t charges { 0 };
    bool operator==(Totals const&) const = default;
};

Totals totalsOf(MonitoringSession::List const& sessions)
{
    Totals totals;
    for (auto const& session : sessions) {
        ++totals.sessions;
        for (auto const& event : session->events()) {
            ++totals.events;
            if (auto const* battery = dynamic_cast<BatteryEvent const*>(event.get()))
                totals.charges += battery->charge();
        }
    }
    return totals;
}

// The generated store's description, left beside it so that a later run can
// use the store again.
std::string markerPath(std::string const& home)
{
    return home + "/store-benchmark.txt";
}

std::optional<Totals> readMarker(std::string const& home, size_t sessions, size_t events)
{
    std::ifstream file(markerPath(home));
    Totals totals;
    long long charges = 0;
    if (!(file >> totals.sessions >> totals.events >> charges))
        return std::nullopt;
    totals.charges = charges;
    if (totals.sessions != sessions || totals.events != sessions * events)
        return std::nullopt;
    return totals;
}

void writeMarker(std::string const& home, Totals const& totals)
{
    std::ofstream file(markerPath(home));
    file << totals.sessions << ' ' << totals.events << ' ' << totals.charges << '\n';
}

// Saves each day's session into the store as it is made, so that only one
// day is in memory at a time.
Totals generateStore(size_t sessions, size_t events)
{
    auto keys = makeKeys();
    Totals totals;
    for (size_t day = 0; day < sessions; ++day) {
        auto session = std::make_shared<MonitoringSession>(makeDay(day, events, keys, EndOfDay::OnBattery));
        MonitoringSession::List list { session };
        MonitoringSessionStore::saveToFileSessions(list, batteryIdentifier, batteryIndex);
        auto dayTotals = totalsOf(list);
        totals.sessions += dayTotals.sessions;
        totals.events += dayTotals.events;
        totals.charges += dayTotals.charges;
    }
    return totals;
}

struct SessionFile {
    std::string path;
    size_t size { 0 };
};

// The session files of the folder, as the store sees them.
std::vector<SessionFile> listSessionFiles(std::string const& folder)
{
    std::vector<SessionFile> files;
    auto names = FileManager::contentsOfDirectoryAtPath(folder);
    if (!names)
        return files;
    for (auto const& name : *names) {
        if (name.find(".monitoringsession") == std::string::npos)
            continue;
        auto path = FileManager::joinPath(folder, name);
        struct stat status { };
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files.push_back({ path, size_t(status.st_size) });
    }
    return files;
}

// The plain way to read a folder: readdir, then for every entry open, read()
// into one buffer until the end of the file, close. Answers the bytes read.
size_t readFolder(std::string const& folder, std::vector<uint8_t>& buffer)
{
    auto* directory = ::opendir(folder.c_str());
    if (!directory)
        return 0;
    size_t total = 0;
    std::string path = folder + "/";
    while (auto* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        path.resize(folder.size() + 1);
        path += entry->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (true) {
            auto n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            total += size_t(n);
        }
        ::close(fd);
    }
    ::closedir(directory);
    return total;
}

size_t objectCount(plist_t tree)
{
    plist_t objects = tree ? plist_dict_get_item(tree, "$objects") : nullptr;
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
        return 0;
    return plist_array_get_size(objects);
}

struct PlistlibFigures {
    double readAndLoad { 0 };
    long files { 0 };
    long objects { 0 };
    long sampleFiles { 0 };
    long sampleBytes { 0 };
    long sampleTree { 0 };
};

std::optional<PlistlibFigures> runPlistlib(std::string const& folder)
{
    char const* python = std::getenv("PYTHON");
    char const* script = std::getenv("STORE_BENCH_PLISTLIB");
    std::string command = shellQuoted(python ? python : "/usr/bin/python3") + " "
        + shellQuoted(script ? script : QUORVEL_BENCH_DIR "/plistlib_sessions.py") + " " + shellQuoted(folder)
        + " 1";
    auto* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    PlistlibFigures figures;
    int found = 0;
    char name[32];
    double value = 0;
    while (std::fscanf(pipe, "%31s %lf", name, &value) == 2) {
        std::string_view field = name;
        if (field == "read_load")
            figures.readAndLoad = value, found |= 1;
        else if (field == "files")
            figures.files = long(value), found |= 2;
        else if (field == "objects")
            figures.objects = long(value), found |= 4;
        else if (field == "sample_files")
            figures.sampleFiles = long(value), found |= 8;
        else if (field == "sample_bytes")
            figures.sampleBytes = long(value), found |= 16;
        else if (field == "sample_tree")
            figures.sampleTree = long(value), found |= 32;
    }
    if (::pclose(pipe) != 0 || found != 63)
        return std::nullopt;
    return figures;
}

// Heap taken by making something, counted by the operators above and
// cross-checked with malloc's own figure. What `make` returns is handed to
// `result`, still alive when the figures are taken; everything else it made
// is gone.
template<typename Make, typename Result> MemoryFigures measureHeap(Make make, Result& result)
{
    MemoryFigures figures;
    auto before = int64_t(mallinfo2().uordblks);
    heap.start();
    result = make();
    figures.retained = heap.live;
    figures.peak = heap.peak;
    figures.allocations = heap.allocations;
    figures.liveBlocks = heap.liveBlocks;
    figures.liveBytes = heap.liveBytes;
    heap.enabled = false;
    figures.mallinfoRetained = int64_t(mallinfo2().uordblks) - before;
    return figures;
}

// What a save must leave alone: every entry of the folder with its inode and
// modification time, and the folder's own, which a created or renamed file
// would change.
struct FileState {
    ino_t inode { 0 };
    int64_t modified { 0 }; // ns
    bool operator==(FileState const&) const = default;
};
using FolderState = std::map<std::string, FileState>;

std::optional<FileState> stateOf(std::string const& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileState { status.st_ino, int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec };
}

FolderState folderState(std::string const& folder)
{
    FolderState state;
    if (auto own = stateOf(folder))
        state["."] = *own;
    if (auto names = FileManager::contentsOfDirectoryAtPath(folder)) {
        for (auto const& name : *names) {
            if (auto entry = stateOf(FileManager::joinPath(folder, name)))
                state[name] = *entry;
        }
    }
    return state;
}

size_t statAll(std::vector<SessionFile> const& files)
{
    size_t found = 0;
    struct stat status { };
    for (auto const& file : files)
        found += ::stat(file.path.c_str(), &status) == 0;
    return found;
}

// Printing.

struct Scale {
    size_t events;
    size_t bytes;
};

void printTime(char const* what, double seconds, Scale scale)
{
    std::printf("  %-60s %10.1f ms %8.1f ns %8.0f MB/s\n", what, seconds * 1e3,
        seconds * 1e9 / double(scale.events), double(scale.bytes) / seconds / 1e6);
}

void printRatio(char const* what, double ratio, char const* goal = nullptr, bool met = true)
{
    if (goal)
        std::printf("  %-60s %9.2fx   %-10s %s\n", what, ratio, goal, verdict(met));
    else
        std::printf("  %-60s %9.2fx\n", what, ratio);
}

// The block sizes that hold at least 1 % of the bytes, the rest summed up.
void printHeapBySize(MemoryFigures const& figures, size_t events)
{
    std::printf("  %-20s %12s %12s %14s\n", "block (usable bytes)", "blocks", "per reading", "bytes/reading");
    int64_t otherBlocks = 0;
    int64_t otherBytes = 0;
    for (size_t slot = 0; slot < HeapCounter::slots; ++slot) {
        if (figures.liveBlocks[slot] == 0)
            continue;
        if (figures.liveBytes[slot] * 100 < figures.retained) {
            otherBlocks += figures.liveBlocks[slot];
            otherBytes += figures.liveBytes[slot];
            continue;
        }
        char size[32];
        if (slot + 1 == HeapCounter::slots)
            std::snprintf(size, sizeof size, ">= %zu", slot * 8);
        else
            std::snprintf(size, sizeof size, "%zu", slot * 8);
        std::printf("  %-20s %12lld %12.2f %14.1f\n", size, static_cast<long long>(figures.liveBlocks[slot]),
            double(figures.liveBlocks[slot]) / double(events),
            double(figures.liveBytes[slot]) / double(events));
    }
    if (otherBlocks)
        std::printf("  %-20s %12lld %12.2f %14.1f\n", "others (< 1 % each)",
            static_cast<long long>(otherBlocks), double(otherBlocks) / double(events),
            double(otherBytes) / double(events));
}

} // namespace

int main(int argc, char** argv)
{
    auto runStart = Clock::now();
    bool keepStore = false;
    std::vector<char const*> counts;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--keep" || argument == "--reuse")
            keepStore = true;
        else
            counts.push_back(argv[i]);
    }
    long sessionCount = 1000;
    long eventCount = 1000;
    long runs = 2;
    if (counts.size() > 3 || (counts.size() > 0 && !parseCount(counts[0], 1, sessionCount))
        || (counts.size() > 1 && !parseCount(counts[1], 1, eventCount))
        || (counts.size() > 2 && !parseCount(counts[2], 1, runs))) {
        std::fprintf(stderr, "usage: %s [--keep] [SESSIONS [EVENTS [RUNS]]]\n", argv[0]);
        return 2;
    }
    auto sessions = size_t(sessionCount);
    auto events = size_t(eventCount);
    int n = int(runs);

    // The home folder, set before anything asks for a path of the store.
    std::string home = (std::filesystem::temp_directory_path()
        / (keepStore ? "store-benchmark-" + std::to_string(sessions) + "x" + std::to_string(events)
                     : "store-benchmark-" + std::to_string(::getpid())))
                           .string();
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    std::string folder = FileManager::joinPath(
        FileManager::joinPath(MonitoringSessionStore::folderPath(), std::string(batteryIdentifier) + "-0"),
        "Sessions");

    // The store: generated, or the one a kept run left.
    double generationTime = 0;
    auto expected = keepStore ? readMarker(home, sessions, events) : std::nullopt;
    bool reused = expected.has_value();
    if (!reused) {
        std::filesystem::remove_all(FileManager::joinPath(home, ".local"));
        std::filesystem::remove(markerPath(home));
        std::fprintf(stderr, "generating %zu sessions of %zu readings...\n", sessions, events);
        auto start = Clock::now();
        expected = generateStore(sessions, events);
        generationTime = secondsSince(start);
        writeMarker(home, *expected);
    }
    auto files = listSessionFiles(folder);
    size_t totalSize = 0;
    size_t largest = 0;
    for (auto const& file : files) {
        totalSize += file.size;
        largest = std::max(largest, file.size);
    }
    if (files.size() != sessions) {
        std::fprintf(stderr, "the store holds %zu session files, not %zu\n", files.size(), sessions);
        return 1;
    }
    Scale scale { sessions * events, totalSize };

    // Plain reads of the same files.
    std::vector<uint8_t> buffer(largest + 1);
    if (readFolder(folder, buffer) != totalSize) {
        std::fprintf(stderr, "cannot read the store's files\n");
        return 1;
    }
    double readTime = bestOf(n, [&] { return readFolder(folder, buffer); });
    double readNewTime = bestOf(n, [&] {
        size_t total = 0;
        for (auto const& file : files) {
            if (auto bytes = FileManager::contentsAtPath(file.path))
                total += bytes->size();
        }
        return total;
    });

    // libplist on the same files. The trees of the first files are kept
    // together for their heap figure.
    size_t sampleFiles = std::min<size_t>(files.size(), 50);
    size_t sampleBytes = 0;
    int64_t plistSampleMemory = 0;
    {
        std::vector<std::vector<uint8_t>> contents;
        for (size_t i = 0; i < sampleFiles; ++i) {
            if (auto bytes = FileManager::contentsAtPath(files[i].path))
                contents.push_back(std::move(*bytes));
        }
        std::vector<PlistTree> trees;
        auto before = int64_t(mallinfo2().uordblks);
        for (auto const& bytes : contents) {
            sampleBytes += bytes.size();
            trees.push_back(plistParse(bytes));
        }
        plistSampleMemory = int64_t(mallinfo2().uordblks) - before;
    }
    // Timed file by file: the bare parse of a file just read into a new
    // buffer (its bytes in the processor's caches, as they are for our load),
    // then the read and the parse together. While libplist is timed the
    // allocator keeps the memory freed with each file's tree, so the next
    // tree reuses its pages: libplist then pays no page faults, as our load
    // does not for the pages its earlier runs freed. Every tree is checked.
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    size_t plistObjects = 0;
    bool plistReadsAll = true;
    auto checkTree = [&](size_t i, PlistTree const& tree) {
        if (i == 0)
            plistObjects = 0;
        auto count = objectCount(tree.get());
        plistReadsAll = plistReadsAll && count > 0;
        plistObjects += count;
    };
    std::vector<uint8_t> current;
    double plistParseTime = bestPerFile(
        n, files.size(),
        [&](size_t i) {
            auto bytes = FileManager::contentsAtPath(files[i].path);
            current = bytes ? std::move(*bytes) : std::vector<uint8_t> {};
        },
        [&](size_t) { return plistParse(current); }, checkTree);
    current = {};
    double plistReadParseTime = bestPerFile(
        n, files.size(), [](size_t) {},
        [&](size_t i) {
            auto bytes = FileManager::contentsAtPath(files[i].path);
            return bytes ? plistParse(*bytes) : PlistTree();
        },
        checkTree);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    if (!plistReadsAll) {
        std::fprintf(stderr, "libplist does not read every session file\n");
        return 1;
    }

    // Python's plistlib, in its own process while this one holds nothing big.
    auto plistlib = runPlistlib(folder);

    // Our load: time, then heap; the counted load's sessions go on to the
    // save.
    double loadTime = bestOf(
        n, [&] { return MonitoringSessionStore::loadSessionsForBattery(batteryIdentifier, batteryIndex); });
    std::optional<MonitoringSession::List> loaded;
    auto loadMemory = measureHeap(
        [&] { return MonitoringSessionStore::loadSessionsForBattery(batteryIdentifier, batteryIndex); },
        loaded);
    auto totals = loaded ? totalsOf(*loaded) : Totals {};
    if (totals != *expected) {
        std::fprintf(stderr,
            "the store reads back %zu sessions, %zu readings, charges %lld; expected %zu, %zu, %lld\n",
            totals.sessions, totals.events, static_cast<long long>(totals.charges), expected->sessions,
            expected->events, static_cast<long long>(expected->charges));
        return 1;
    }

    // Sessions are loaded with their first and last events; a reader that
    // goes on to every event pays for the rest then.
    auto loadAll = [&] {
        auto sessions = MonitoringSessionStore::loadSessionsForBattery(batteryIdentifier, batteryIndex);
        if (sessions) {
            for (auto const& session : *sessions)
                session->events();
        }
        return sessions;
    };
    double loadAllTime = bestOf(n, loadAll);
    std::optional<MonitoringSession::List> loadedAll;
    auto loadAllMemory = measureHeap(loadAll, loadedAll);
    loadedAll.reset();

    // What any reader pays to fill as much fresh memory as the loaded
    // sessions keep: the first touch of every page.
    auto touchBytes = size_t(std::max<int64_t>(loadMemory.retained, 1));
    double touchTime = bestOf(n, [&] {
        FreshPages pages(touchBytes);
        if (pages.bytes)
            std::memset(pages.bytes, 1, touchBytes);
        return pages;
    });

    // Saving the loaded sessions unchanged writes nothing: timed beside a
    // stat() of every file, and checked file by file.
    auto before = folderState(folder);
    double saveTime = bestOf(n, [&] {
        MonitoringSessionStore::saveToFileSessions(*loaded, batteryIdentifier, batteryIndex);
        return 0;
    });
    double saveRemovingTime = bestOf(n, [&] {
        MonitoringSessionStore::saveToFileSessions(*loaded, batteryIdentifier, batteryIndex, true);
        return 0;
    });
    auto after = folderState(folder);
    bool unchanged = before == after && before.size() == files.size() + 1;
    size_t changedFiles = 0;
    for (auto const& [name, state] : before) {
        auto found = after.find(name);
        changedFiles += found == after.end() || !(found->second == state);
    }
    for (auto const& [name, state] : after)
        changedFiles += !before.contains(name);
    double statTime = bestOf(n, [&] { return statAll(files); });
    loaded.reset();

    // Tables.
    std::printf("Store benchmark: %zu sessions x %zu battery readings, 15 details each, best of %d runs\n",
        sessions, events, n);
    std::printf("  store: %zu files, %zu bytes (%.1f bytes per reading, %.1f KB per file)\n", files.size(),
        totalSize, double(totalSize) / double(scale.events), double(totalSize) / double(files.size()) / 1e3);
    if (reused)
        std::printf("  store kept from an earlier run (--keep), not generated\n");
    else
        std::printf("  store generated with saveToFileSessions in %.1f s\n", generationTime);
    std::printf("  files in the page cache (every reader runs warm); $objects entries: %zu by libplist",
        plistObjects);
    if (plistlib)
        std::printf(", %ld by plistlib", plistlib->objects);
    std::printf("\n\n");

    std::printf("  %-60s %13s %11s %13s\n", "Load", "best", "per reading", "file rate");
    printTime("plain read: readdir + open/read()/close into one buffer", readTime, scale);
    printTime("read into a new buffer each (FileManager::contentsAtPath)", readNewTime, scale);
    printTime("first touch of fresh memory, as much as our sessions keep", touchTime, scale);
    printTime("ours: loadSessionsForBattery", loadTime, scale);
    printTime("ours: loadSessionsForBattery, then every session's events", loadAllTime, scale);
    printTime("libplist: bare parse (plist_from_bin) of the bytes just read", plistParseTime, scale);
    printTime("libplist: contentsAtPath + plist_from_bin", plistReadParseTime, scale);
    if (plistlib) {
        printTime("plistlib: open + load() (one run)", plistlib->readAndLoad, scale);
    } else {
        std::printf("  plistlib: not measured (the Python script failed)\n");
    }

    std::printf("\n  %-60s %10s   %-10s %s\n", "Load ratios", "value", "goal", "");
    printRatio("our load / plain read", loadTime / readTime, "<= 8x", loadTime <= 8 * readTime);
    printRatio(
        "libplist bare parse / our load", plistParseTime / loadTime, ">= 4x", plistParseTime >= 4 * loadTime);
    printRatio("libplist read + parse / our load", plistReadParseTime / loadTime);
    if (plistlib)
        printRatio("plistlib open + load() / our load", plistlib->readAndLoad / loadTime);
    printRatio("our load / read into a new buffer each", loadTime / readNewTime);
    printRatio("our load with every event decoded / plain read", loadAllTime / readTime);

    auto size = double(totalSize);
    std::printf("\n  %-60s %11s %11s %8s   %-10s %s\n", "Load memory (heap bytes)", "bytes", "per reading",
        "x files", "goal", "");
    auto printMemory = [&](char const* what, int64_t value, bool goal) {
        std::printf("  %-60s %11lld %11.1f %7.2fx", what, static_cast<long long>(value),
            double(value) / double(scale.events), double(value) / size);
        if (goal)
            std::printf("   %-10s %s", "<= 2x", verdict(double(value) <= 2 * size));
        std::printf("\n");
    };
    printMemory("files, total size", int64_t(totalSize), false);
    printMemory("peak while loading (operator new count)", loadMemory.peak, true);
    printMemory("retained by the loaded sessions (operator new count)", loadMemory.retained, true);
    printMemory("retained by the loaded sessions (mallinfo2 delta)", loadMemory.mallinfoRetained, false);
    printMemory("peak, loading then every session's events", loadAllMemory.peak, false);
    printMemory("retained with every session's events decoded", loadAllMemory.retained, false);
    auto printSample = [&](char const* what, int64_t value, size_t bytes) {
        std::printf("  %-60s %11lld %11s %7.2fx\n", what, static_cast<long long>(value), "",
            double(value) / double(bytes));
    };
    char what[96];
    std::snprintf(what, sizeof what, "libplist, trees of the first %zu files (mallinfo2 delta)", sampleFiles);
    printSample(what, plistSampleMemory, sampleBytes);
    if (plistlib) {
        std::snprintf(
            what, sizeof what, "plistlib, trees of the first %ld files (tracemalloc)", plistlib->sampleFiles);
        printSample(what, plistlib->sampleTree, size_t(plistlib->sampleBytes));
    }
    std::printf("  allocations while loading: %llu (%.1f per reading)\n\n",
        static_cast<unsigned long long>(loadMemory.allocations),
        double(loadMemory.allocations) / double(scale.events));
    std::printf("  Heap kept by the loaded sessions, by block size\n");
    printHeapBySize(loadMemory, scale.events);

    std::printf(
        "\n  %-60s %13s %11s\n", "Save unchanged (inactive, unmodified sessions)", "best", "per file");
    auto printSave = [&](char const* what, double seconds) {
        std::printf(
            "  %-60s %10.3f ms %8.2f us\n", what, seconds * 1e3, seconds * 1e6 / double(files.size()));
    };
    printSave("plain stat() of every file", statTime);
    printSave("ours: saveToFileSessions", saveTime);
    printSave("ours: saveToFileSessions, removeMissing", saveRemovingTime);
    printRatio("our save / plain stat()", saveTime / statTime);
    printRatio("our save with removeMissing / plain stat()", saveRemovingTime / statTime);
    std::printf("  no file written (inode and mtime of %zu files and the folder): %s", files.size(),
        unchanged ? "VERIFIED" : "FAILED");
    if (!unchanged)
        std::printf(" (%zu entries changed, added or removed)", changedFiles);
    std::printf("\n");

    if (keepStore) {
        std::printf("\n  store kept in %s\n", home.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::printf("  run took %.1f s", secondsSince(runStart));
    if (!reused)
        std::printf(", of which %.1f s generating the store", generationTime);
    std::printf("\n");
    return unchanged ? 0 : 1;
}
