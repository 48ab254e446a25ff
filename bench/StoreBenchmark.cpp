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

#include "BenchmarkSupport.h"
#include "HeapCounter.h"
#include "PlistSupport.h"
#include "Readings.h"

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
    auto figures = runPythonScript("plistlib_sessions.py", "STORE_BENCH_PLISTLIB", { folder, "1" },
        { "read_load", "files", "objects", "sample_files", "sample_bytes", "sample_tree" });
    if (!figures)
        return std::nullopt;
    return PlistlibFigures {
        .readAndLoad = figures->at("read_load"),
        .files = long(figures->at("files")),
        .objects = long(figures->at("objects")),
        .sampleFiles = long(figures->at("sample_files")),
        .sampleBytes = long(figures->at("sample_bytes")),
        .sampleTree = long(figures->at("sample_tree")),
    };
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

struct Options {
    bool keepStore { false };
    size_t sessions { 0 };
    size_t events { 0 };
    int runs { 0 };
};

// The store measured, in its home folder, and its session files.
struct Store {
    std::string home;
    std::string folder;
    bool reused { false };
    double generationTime { 0 };
    Totals expected;
    std::vector<SessionFile> files;
    size_t totalSize { 0 };
    size_t largest { 0 };
    Scale scale { 0, 0 };
};

// Sets the home folder before anything asks for a path of the store, then
// generates the store or takes the one a kept run left. Nothing, with a
// message, when the store does not hold a file for every session.
std::optional<Store> prepareStore(Options const& options)
{
    Store store;
    auto sizes = std::to_string(options.sessions) + "x" + std::to_string(options.events);
    store.home = (std::filesystem::temp_directory_path()
        / (options.keepStore ? "store-benchmark-" + sizes : "store-benchmark-" + std::to_string(::getpid())))
                     .string();
    std::filesystem::create_directories(store.home);
    ::setenv("HOME", store.home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    store.folder = FileManager::joinPath(
        FileManager::joinPath(MonitoringSessionStore::folderPath(), std::string(batteryIdentifier) + "-0"),
        "Sessions");

    auto marked = options.keepStore ? readMarker(store.home, options.sessions, options.events) : std::nullopt;
    store.reused = marked.has_value();
    if (store.reused) {
        store.expected = *marked;
    } else {
        std::filesystem::remove_all(FileManager::joinPath(store.home, ".local"));
        std::filesystem::remove(markerPath(store.home));
        std::fprintf(
            stderr, "generating %zu sessions of %zu readings...\n", options.sessions, options.events);
        auto start = Clock::now();
        store.expected = generateStore(options.sessions, options.events);
        store.generationTime = secondsSince(start);
        writeMarker(store.home, store.expected);
    }
    store.files = listSessionFiles(store.folder);
    for (auto const& file : store.files) {
        store.totalSize += file.size;
        store.largest = std::max(store.largest, file.size);
    }
    if (store.files.size() != options.sessions) {
        std::fprintf(
            stderr, "the store holds %zu session files, not %zu\n", store.files.size(), options.sessions);
        return std::nullopt;
    }
    store.scale = { options.sessions * options.events, store.totalSize };
    return store;
}

struct PlistFigures {
    size_t sampleFiles { 0 };
    size_t sampleBytes { 0 };
    int64_t sampleMemory { 0 };
    size_t objects { 0 };
    double parse { 0 };
    double readParse { 0 };
};

// The heap libplist's trees of the first files take, kept together.
void measurePlistSample(Store const& store, PlistFigures& figures)
{
    figures.sampleFiles = std::min<size_t>(store.files.size(), 50);
    std::vector<std::vector<uint8_t>> contents;
    for (size_t i = 0; i < figures.sampleFiles; ++i) {
        if (auto bytes = FileManager::contentsAtPath(store.files[i].path))
            contents.push_back(std::move(*bytes));
    }
    std::vector<PlistTree> trees;
    auto before = int64_t(mallinfo2().uordblks);
    for (auto const& bytes : contents) {
        figures.sampleBytes += bytes.size();
        trees.push_back(plistParse(bytes));
    }
    figures.sampleMemory = int64_t(mallinfo2().uordblks) - before;
}

// libplist on the same files. Nothing, with a message, when it does not
// read every file.
std::optional<PlistFigures> measurePlist(Store const& store, int n)
{
    PlistFigures figures;
    measurePlistSample(store, figures);
    // Timed file by file: the bare parse of a file just read into a new
    // buffer (its bytes in the processor's caches, as they are for our load),
    // then the read and the parse together. While libplist is timed the
    // allocator keeps the memory freed with each file's tree, so the next
    // tree reuses its pages: libplist then pays no page faults, as our load
    // does not for the pages its earlier runs freed. Every tree is checked.
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    auto const& files = store.files;
    bool readsAll = true;
    auto checkTree = [&](size_t i, PlistTree const& tree) {
        if (i == 0)
            figures.objects = 0;
        auto count = objectCount(tree.get());
        readsAll = readsAll && count > 0;
        figures.objects += count;
    };
    std::vector<uint8_t> current;
    figures.parse = bestPerFile(
        n, files.size(),
        [&](size_t i) {
            auto bytes = FileManager::contentsAtPath(files[i].path);
            current = bytes ? std::move(*bytes) : std::vector<uint8_t> {};
        },
        [&](size_t) { return plistParse(current); }, checkTree);
    current = {};
    figures.readParse = bestPerFile(
        n, files.size(), [](size_t) {},
        [&](size_t i) {
            auto bytes = FileManager::contentsAtPath(files[i].path);
            return bytes ? plistParse(*bytes) : PlistTree();
        },
        checkTree);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    if (!readsAll) {
        std::fprintf(stderr, "libplist does not read every session file\n");
        return std::nullopt;
    }
    return figures;
}

struct LoadFigures {
    double load { 0 };
    double loadAll { 0 };
    double touch { 0 };
    MemoryFigures memory;
    MemoryFigures allMemory;
};

// Our load: time, then heap; the counted load's sessions are left in
// `loaded` for the save. False, with a message, when they are not the
// sessions stored.
bool measureLoad(
    Store const& store, int n, LoadFigures& figures, std::optional<MonitoringSession::List>& loaded)
{
    auto load
        = [] { return MonitoringSessionStore::loadSessionsForBattery(batteryIdentifier, batteryIndex); };
    figures.load = bestOf(n, load);
    figures.memory = measureHeap(load, loaded);
    auto totals = loaded ? totalsOf(*loaded) : Totals {};
    auto const& expected = store.expected;
    if (totals != expected) {
        std::fprintf(stderr,
            "the store reads back %zu sessions, %zu readings, charges %lld; expected %zu, %zu, %lld\n",
            totals.sessions, totals.events, static_cast<long long>(totals.charges), expected.sessions,
            expected.events, static_cast<long long>(expected.charges));
        return false;
    }

    // Sessions are loaded with their first and last events; a reader that
    // goes on to every event pays for the rest then.
    auto loadAll = [&] {
        auto sessions = load();
        if (sessions) {
            for (auto const& session : *sessions)
                session->events();
        }
        return sessions;
    };
    figures.loadAll = bestOf(n, loadAll);
    std::optional<MonitoringSession::List> loadedAll;
    figures.allMemory = measureHeap(loadAll, loadedAll);
    loadedAll.reset();

    // What any reader pays to fill as much fresh memory as the loaded
    // sessions keep: the first touch of every page.
    auto touchBytes = size_t(std::max<int64_t>(figures.memory.retained, 1));
    figures.touch = bestOf(n, [&] {
        FreshPages pages(touchBytes);
        if (pages.bytes)
            std::memset(pages.bytes, 1, touchBytes);
        return pages;
    });
    return true;
}

struct SaveFigures {
    double save { 0 };
    double saveRemoving { 0 };
    double stat { 0 };
    bool unchanged { false };
    size_t changedFiles { 0 };
};

// Saving the loaded sessions unchanged writes nothing: timed beside a stat()
// of every file, and checked file by file.
SaveFigures measureSave(Store const& store, MonitoringSession::List const& loaded, int n)
{
    SaveFigures figures;
    auto before = folderState(store.folder);
    figures.save = bestOf(n, [&] {
        MonitoringSessionStore::saveToFileSessions(loaded, batteryIdentifier, batteryIndex);
        return 0;
    });
    figures.saveRemoving = bestOf(n, [&] {
        MonitoringSessionStore::saveToFileSessions(loaded, batteryIdentifier, batteryIndex, true);
        return 0;
    });
    auto after = folderState(store.folder);
    figures.unchanged = before == after && before.size() == store.files.size() + 1;
    for (auto const& [name, state] : before) {
        auto found = after.find(name);
        figures.changedFiles += found == after.end() || !(found->second == state);
    }
    for (auto const& [name, state] : after)
        figures.changedFiles += !before.contains(name);
    figures.stat = bestOf(n, [&] { return statAll(store.files); });
    return figures;
}

struct Figures {
    double read { 0 };
    double readNew { 0 };
    PlistFigures plist;
    std::optional<PlistlibFigures> plistlib;
    LoadFigures load;
    SaveFigures save;
};

// Plain reads of the same files. False, with a message, when they cannot be
// read.
bool measurePlainReads(Store const& store, int n, Figures& figures)
{
    std::vector<uint8_t> buffer(store.largest + 1);
    if (readFolder(store.folder, buffer) != store.totalSize) {
        std::fprintf(stderr, "cannot read the store's files\n");
        return false;
    }
    figures.read = bestOf(n, [&] { return readFolder(store.folder, buffer); });
    figures.readNew = bestOf(n, [&] {
        size_t total = 0;
        for (auto const& file : store.files) {
            if (auto bytes = FileManager::contentsAtPath(file.path))
                total += bytes->size();
        }
        return total;
    });
    return true;
}

// Every figure, in the order they are taken. False, with a message, when a
// reader fails.
bool measure(Store const& store, int n, Figures& figures)
{
    if (!measurePlainReads(store, n, figures))
        return false;
    auto plist = measurePlist(store, n);
    if (!plist)
        return false;
    figures.plist = *plist;
    // Python's plistlib, in its own process while this one holds nothing big.
    figures.plistlib = runPlistlib(store.folder);
    std::optional<MonitoringSession::List> loaded;
    if (!measureLoad(store, n, figures.load, loaded))
        return false;
    figures.save = measureSave(store, *loaded, n);
    return true;
}

void printHeader(Options const& options, Store const& store, Figures const& figures)
{
    std::printf("Store benchmark: %zu sessions x %zu battery readings, 15 details each, best of %d runs\n",
        options.sessions, options.events, options.runs);
    std::printf("  store: %zu files, %zu bytes (%.1f bytes per reading, %.1f KB per file)\n",
        store.files.size(), store.totalSize, double(store.totalSize) / double(store.scale.events),
        double(store.totalSize) / double(store.files.size()) / 1e3);
    if (store.reused)
        std::printf("  store kept from an earlier run (--keep), not generated\n");
    else
        std::printf("  store generated with saveToFileSessions in %.1f s\n", store.generationTime);
    std::printf("  files in the page cache (every reader runs warm); $objects entries: %zu by libplist",
        figures.plist.objects);
    if (figures.plistlib)
        std::printf(", %ld by plistlib", figures.plistlib->objects);
    std::printf("\n\n");
}

void printLoad(Store const& store, Figures const& f)
{
    auto time = [&](char const* what, double seconds) { printTime(what, seconds, store.scale); };
    std::printf("  %-60s %13s %11s %13s\n", "Load", "best", "per reading", "file rate");
    time("plain read: readdir + open/read()/close into one buffer", f.read);
    time("read into a new buffer each (FileManager::contentsAtPath)", f.readNew);
    time("first touch of fresh memory, as much as our sessions keep", f.load.touch);
    time("ours: loadSessionsForBattery", f.load.load);
    time("ours: loadSessionsForBattery, then every session's events", f.load.loadAll);
    time("libplist: bare parse (plist_from_bin) of the bytes just read", f.plist.parse);
    time("libplist: contentsAtPath + plist_from_bin", f.plist.readParse);
    if (f.plistlib)
        time("plistlib: open + load() (one run)", f.plistlib->readAndLoad);
    else
        std::printf("  plistlib: not measured (the Python script failed)\n");

    auto load = f.load.load;
    std::printf("\n  %-60s %10s   %-10s %s\n", "Load ratios", "value", "goal", "");
    printRatio("our load / plain read", load / f.read, "<= 8x", load <= 8 * f.read);
    printRatio("libplist bare parse / our load", f.plist.parse / load, ">= 4x", f.plist.parse >= 4 * load);
    printRatio("libplist read + parse / our load", f.plist.readParse / load);
    if (f.plistlib)
        printRatio("plistlib open + load() / our load", f.plistlib->readAndLoad / load);
    printRatio("our load / read into a new buffer each", load / f.readNew);
    printRatio("our load with every event decoded / plain read", f.load.loadAll / f.read);
}

void printLoadMemory(Store const& store, Figures const& figures)
{
    auto events = double(store.scale.events);
    auto size = double(store.totalSize);
    std::printf("\n  %-60s %11s %11s %8s   %-10s %s\n", "Load memory (heap bytes)", "bytes", "per reading",
        "x files", "goal", "");
    auto row = [&](char const* what, int64_t value, bool goal) {
        std::printf("  %-60s %11lld %11.1f %7.2fx", what, static_cast<long long>(value),
            double(value) / events, double(value) / size);
        if (goal)
            std::printf("   %-10s %s", "<= 2x", verdict(double(value) <= 2 * size));
        std::printf("\n");
    };
    auto const& load = figures.load;
    row("files, total size", int64_t(store.totalSize), false);
    row("peak while loading (operator new count)", load.memory.peak, true);
    row("retained by the loaded sessions (operator new count)", load.memory.retained, true);
    row("retained by the loaded sessions (mallinfo2 delta)", load.memory.mallinfoRetained, false);
    row("peak, loading then every session's events", load.allMemory.peak, false);
    row("retained with every session's events decoded", load.allMemory.retained, false);
    auto sample = [&](char const* what, int64_t value, size_t bytes) {
        std::printf("  %-60s %11lld %11s %7.2fx\n", what, static_cast<long long>(value), "",
            double(value) / double(bytes));
    };
    char what[96];
    std::snprintf(what, sizeof what, "libplist, trees of the first %zu files (mallinfo2 delta)",
        figures.plist.sampleFiles);
    sample(what, figures.plist.sampleMemory, figures.plist.sampleBytes);
    if (auto const& plistlib = figures.plistlib) {
        std::snprintf(
            what, sizeof what, "plistlib, trees of the first %ld files (tracemalloc)", plistlib->sampleFiles);
        sample(what, plistlib->sampleTree, size_t(plistlib->sampleBytes));
    }
    std::printf("  allocations while loading: %llu (%.1f per reading)\n\n",
        static_cast<unsigned long long>(load.memory.allocations), double(load.memory.allocations) / events);
    std::printf("  Heap kept by the loaded sessions, by block size\n");
    printHeapBySize(load.memory, store.scale.events, 1);
}

void printSave(Store const& store, SaveFigures const& save)
{
    auto files = store.files.size();
    std::printf(
        "\n  %-60s %13s %11s\n", "Save unchanged (inactive, unmodified sessions)", "best", "per file");
    auto row = [&](char const* what, double seconds) {
        std::printf("  %-60s %10.3f ms %8.2f us\n", what, seconds * 1e3, seconds * 1e6 / double(files));
    };
    row("plain stat() of every file", save.stat);
    row("ours: saveToFileSessions", save.save);
    row("ours: saveToFileSessions, removeMissing", save.saveRemoving);
    printRatio("our save / plain stat()", save.save / save.stat);
    printRatio("our save with removeMissing / plain stat()", save.saveRemoving / save.stat);
    std::printf("  no file written (inode and mtime of %zu files and the folder): %s", files,
        save.unchanged ? "VERIFIED" : "FAILED");
    if (!save.unchanged)
        std::printf(" (%zu entries changed, added or removed)", save.changedFiles);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    auto runStart = Clock::now();
    auto arguments = parseArguments(
        argc, argv, { "--keep", "--reuse" }, { 1000, 1000, 2 }, "[--keep] [SESSIONS [EVENTS [RUNS]]]");
    if (!arguments)
        return 2;
    Options options { .keepStore = arguments->has("--keep") || arguments->has("--reuse"),
        .sessions = size_t(arguments->counts[0]),
        .events = size_t(arguments->counts[1]),
        .runs = int(arguments->counts[2]) };

    auto store = prepareStore(options);
    Figures figures;
    if (!store || !measure(*store, options.runs, figures))
        return 1;

    printHeader(options, *store, figures);
    printLoad(*store, figures);
    printLoadMemory(*store, figures);
    printSave(*store, figures.save);

    if (options.keepStore) {
        std::printf("\n  store kept in %s\n", store->home.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(store->home, ignored);
    }
    std::printf("  run took %.1f s", secondsSince(runStart));
    if (!store->reused)
        std::printf(", of which %.1f s generating the store", store->generationTime);
    std::printf("\n");
    return figures.save.unchanged ? 0 : 1;
}
