// Archives a long discharge session of battery readings and reads it back,
// timing our keyed archiver and unarchiver beside libplist and Python's
// plistlib on the same file, and measuring the heap the decoded events keep
// and what making and filling its blocks takes the system allocator alone.
// Then reads two hostile session files whose objects are shared many times
// over, beside plistlib.
//
//   archive-benchmark [EVENTS [RUNS]]     (10000 events, best of 5 runs)
//
// Every figure is the best of RUNS runs; freeing what a run made is never
// timed. The file is written to the temporary directory and removed at the
// end, or kept when ARCHIVE_BENCH_KEEP is set. PYTHON names the interpreter
// for plistlib (default /usr/bin/python3), ARCHIVE_BENCH_PLISTLIB the timing
// script (default: the one beside this source).

#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/BinaryPropertyListWriter.h>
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
#include <plist/plist.h>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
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

// A discharge session as the battery manager records it (see makeDay), as
// the array of events that a session archives.
std::shared_ptr<Array> makeDischargeSession(size_t count)
{
    auto events = Array::create();
    events->reserve(count);
    for (auto& event : makeDay(0, count, makeKeys(), EndOfDay::OnBattery))
        events->addObject(std::move(event));
    return events;
}

// What a reader of the session does with it: the sum of every reading's
// charge, or nothing when the object is not an array of battery events.
std::optional<int64_t> sumOfCharges(Object const* root)
{
    auto const* events = dynamic_cast<Array const*>(root);
    if (!events)
        return std::nullopt;
    int64_t sum = 0;
    for (auto const& object : *events) {
        auto const* event = dynamic_cast<BatteryEvent const*>(object.get());
        if (!event)
            return std::nullopt;
        sum += event->charge();
    }
    return sum;
}

struct Decoded {
    std::shared_ptr<Object> root;
    std::optional<int64_t> sum;
};

Decoded decode(std::span<uint8_t const> bytes)
{
    auto root = KeyedUnarchiver::unarchiveObjectWithData(bytes);
    auto sum = sumOfCharges(root.get());
    return { std::move(root), sum };
}

// open(), read() into the buffer until the end of the file, close().
size_t readFile(std::string const& path, std::vector<uint8_t>& buffer)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t total = 0;
    while (total < buffer.size()) {
        auto n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n <= 0)
            break;
        total += size_t(n);
    }
    ::close(fd);
    return total;
}

bool writeFile(std::string const& path, std::span<uint8_t const> bytes)
{
    auto* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// open(), write() of the bytes, close(): what writing the archive's bytes
// costs without making them.
size_t writePlainly(std::string const& path, std::span<uint8_t const> bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    size_t total = 0;
    while (total < bytes.size()) {
        auto n = ::write(fd, bytes.data() + total, bytes.size() - total);
        if (n <= 0)
            break;
        total += size_t(n);
    }
    ::close(fd);
    return total;
}

struct PlistBinDeleter {
    void operator()(char* bytes) const { plist_to_bin_free(bytes); }
};
using PlistBin = std::unique_ptr<char, PlistBinDeleter>;

struct PlistOutput {
    PlistBin bytes;
    uint32_t length { 0 };
};

PlistOutput plistWrite(plist_t tree)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree, &bytes, &length);
    return { PlistBin(bytes), length };
}

struct PlistlibFigures {
    double load { 0 };
    double readAndLoad { 0 };
    long objects { 0 };
};

std::optional<PlistlibFigures> runPlistlib(std::string const& path, int runs)
{
    char const* python = std::getenv("PYTHON");
    char const* script = std::getenv("ARCHIVE_BENCH_PLISTLIB");
    std::string command = shellQuoted(python ? python : "/usr/bin/python3") + " "
        + shellQuoted(script ? script : QUORVEL_BENCH_DIR "/plistlib_load.py") + " " + shellQuoted(path) + " "
        + std::to_string(runs);
    auto* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    PlistlibFigures figures;
    int found = 0;
    char name[32];
    double value = 0;
    while (std::fscanf(pipe, "%31s %lf", name, &value) == 2) {
        std::string_view field = name;
        if (field == "load")
            figures.load = value, found |= 1;
        else if (field == "read_load")
            figures.readAndLoad = value, found |= 2;
        else if (field == "objects")
            figures.objects = long(value), found |= 4;
    }
    if (::pclose(pipe) != 0 || found != 7)
        return std::nullopt;
    return figures;
}

// Heap taken by making something, counted by the operators above and
// cross-checked with malloc's own figure. What `make` returns is still alive
// when the figures are taken; everything else it made is gone.
template<typename Make> MemoryFigures measureHeap(Make make)
{
    MemoryFigures figures;
    auto before = int64_t(mallinfo2().uordblks);
    heap.start();
    auto result = make();
    figures.retained = heap.live;
    figures.peak = heap.peak;
    figures.allocations = heap.allocations;
    figures.liveBlocks = heap.liveBlocks;
    figures.liveBytes = heap.liveBytes;
    heap.enabled = false;
    figures.mallinfoRetained = int64_t(mallinfo2().uordblks) - before;
    keep(result);
    return figures;
}

// The heap blocks a decode leaves behind, made and filled with zeros: as
// many blocks of each usable size as the decoded objects keep, the sizes
// taken in turn, as a decode makes them reading after reading (the few of a
// kilobyte and more, such as the list of readings, left out). Making the
// objects takes at least this, whatever the decoder does.
class BlocksLikeDecoded {
public:
    explicit BlocksLikeDecoded(MemoryFigures const& figures)
    {
        auto left = figures.liveBlocks;
        for (bool more = true; more;) {
            more = false;
            for (size_t slot = 1; slot + 1 < HeapCounter::slots; ++slot) {
                if (left[slot] > 0) {
                    m_sizes.push_back(slot * 8);
                    more = --left[slot] > 0 || more;
                }
            }
        }
        m_blocks.reserve(m_sizes.size());
    }
    size_t count() const { return m_sizes.size(); }
    // Makes the blocks; they are freed by the next call or by release().
    size_t make()
    {
        release();
        for (size_t size : m_sizes) {
            auto* block = std::malloc(size);
            if (block)
                std::memset(block, 0, size);
            m_blocks.push_back(block);
        }
        return m_blocks.size();
    }
    void release()
    {
        for (void* block : m_blocks)
            std::free(block);
        m_blocks.clear();
    }
    ~BlocksLikeDecoded() { release(); }

private:
    std::vector<size_t> m_sizes;
    std::vector<void*> m_blocks;
};

// Printing.

void printTime(char const* what, double seconds, size_t events, size_t fileSize)
{
    std::printf("  %-58s %10.3f ms %9.1f ns %9.0f MB/s\n", what, seconds * 1e3,
        seconds * 1e9 / double(events), double(fileSize) / seconds / 1e6);
}

void printRatio(char const* what, double ratio, char const* goal = nullptr, bool met = true)
{
    if (goal)
        std::printf("  %-58s %9.2fx   %-10s %s\n", what, ratio, goal, verdict(met));
    else
        std::printf("  %-58s %9.2fx\n", what, ratio);
}

void printHeapBySize(MemoryFigures const& figures, size_t events)
{
    std::printf("  %-20s %12s %12s %14s\n", "block (usable bytes)", "blocks", "per reading", "bytes/reading");
    for (size_t slot = 0; slot < HeapCounter::slots; ++slot) {
        if (figures.liveBlocks[slot] == 0)
            continue;
        char size[32];
        if (slot + 1 == HeapCounter::slots)
            std::snprintf(size, sizeof size, ">= %zu", slot * 8);
        else
            std::snprintf(size, sizeof size, "%zu", slot * 8);
        std::printf("  %-20s %12lld %12.2f %14.1f\n", size, static_cast<long long>(figures.liveBlocks[slot]),
            double(figures.liveBlocks[slot]) / double(events),
            double(figures.liveBytes[slot]) / double(events));
    }
}

// A hostile session file: `count` events that are `count` UIDs naming one
// event dictionary of `keys` keys (SharedEvent), or `count` events sharing
// one details dictionary of `keys` keys (SharedDetails). Either is a few
// hundred kilobytes that once took seconds to minutes to read.
enum class Sharing : uint8_t {
    SharedEvent,
    SharedDetails,
};

std::vector<uint8_t> sharedArchive(Sharing sharing, size_t count, size_t keys)
{
    using Writer = BinaryPropertyListWriter;
    Writer writer;
    std::vector<Writer::Ref> objects { writer.addString("$null") };
    auto add = [&](Writer::Ref ref) {
        objects.push_back(ref);
        return objects.size() - 1;
    };
    auto addClass = [&](std::initializer_list<std::string_view> chain) {
        std::vector<Writer::Ref> names;
        for (auto name : chain)
            names.push_back(writer.addString(name));
        Writer::Ref const classKeys[] = { writer.addString("$classname"), writer.addString("$classes") };
        Writer::Ref const classValues[] = { writer.addString(*chain.begin()), writer.addArray(names) };
        return add(writer.addDictionary(classKeys, classValues));
    };
    auto dateClass = addClass({ "NSDate", "NSObject" });
    auto eventClass = addClass({ "BatteryEvent", "QVLEvent", "NSObject" });
    auto arrayClass = addClass({ "NSArray", "NSObject" });
    auto dictionaryClass = addClass({ "NSDictionary", "NSObject" });
    auto sessionClass = addClass({ "MonitoringSession", "NSObject" });
    Writer::Ref const dateKeys[] = { writer.addString("$class"), writer.addString("NS.time") };
    Writer::Ref const dateValues[] = { writer.addUid(dateClass), writer.addReal(203300000.0) };
    auto date = add(writer.addDictionary(dateKeys, dateValues));

    std::vector<Writer::Ref> eventKeys { writer.addString("$class"), writer.addString("date") };
    std::vector<Writer::Ref> eventValues { writer.addUid(eventClass), writer.addUid(date) };
    if (sharing == Sharing::SharedEvent) {
        for (size_t i = 0; i < keys; ++i) {
            eventKeys.push_back(writer.addString("key" + std::to_string(i)));
            eventValues.push_back(writer.addInteger(int64_t(i)));
        }
    } else {
        std::vector<Writer::Ref> detailKeys;
        std::vector<Writer::Ref> detailValues;
        auto one = add(writer.addInteger(1));
        for (size_t i = 0; i < keys; ++i) {
            detailKeys.push_back(writer.addUid(add(writer.addString("k" + std::to_string(i)))));
            detailValues.push_back(writer.addUid(one));
        }
        Writer::Ref const names[]
            = { writer.addString("$class"), writer.addString("NS.keys"), writer.addString("NS.objects") };
        Writer::Ref const values[]
            = { writer.addUid(dictionaryClass), writer.addArray(detailKeys), writer.addArray(detailValues) };
        eventKeys.push_back(writer.addString("details"));
        eventValues.push_back(writer.addUid(add(writer.addDictionary(names, values))));
    }
    auto event = writer.addDictionary(eventKeys, eventValues);
    std::vector<Writer::Ref> members;
    for (size_t i = 0; i < count; ++i) {
        auto uid = add(
            sharing == Sharing::SharedEvent || i == 0 ? event : writer.addDictionary(eventKeys, eventValues));
        members.push_back(writer.addUid(uid));
    }
    Writer::Ref const arrayKeys[] = { writer.addString("$class"), writer.addString("NS.objects") };
    Writer::Ref const arrayValues[] = { writer.addUid(arrayClass), writer.addArray(members) };
    auto events = add(writer.addDictionary(arrayKeys, arrayValues));
    Writer::Ref const sessionKeys[] = { writer.addString("$class"), writer.addString("events") };
    Writer::Ref const sessionValues[] = { writer.addUid(sessionClass), writer.addUid(events) };
    auto root = add(writer.addDictionary(sessionKeys, sessionValues));

    auto rootRef = writer.addUid(root);
    auto topKey = writer.addString("root");
    auto top = writer.addDictionary({ &topKey, 1 }, { &rootRef, 1 });
    Writer::Ref const keysOfArchive[] = { writer.addString("$archiver"), writer.addString("$version"),
        writer.addString("$top"), writer.addString("$objects") };
    Writer::Ref const valuesOfArchive[]
        = { writer.addString("NSKeyedArchiver"), writer.addInteger(100000), top, writer.addArray(objects) };
    return writer.finish(writer.addDictionary(keysOfArchive, valuesOfArchive));
}

// Decodes a session file and writes every event's CSV line, as export does.
size_t decodeAndExport(std::span<uint8_t const> bytes)
{
    auto session = objectCast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    size_t written = 0;
    if (session) {
        for (auto const& event : session->events())
            written += event->CSVLine().size();
    }
    return written;
}

// The hostile files beside plistlib on the same bytes: our cost must follow
// the file's size however its objects are shared.
void benchmarkSharedArchives(int runs)
{
    std::printf("\n  Shared objects: session files whose objects are shared many times over\n");
    std::printf("  %-58s %10s %13s %13s %9s\n", "file", "bytes", "ours", "plistlib", "ratio");
    struct Shape {
        char const* name;
        Sharing sharing;
        size_t count;
        size_t keys;
    };
    Shape const shapes[] = {
        { "20,000 UIDs naming one event of 20,000 keys", Sharing::SharedEvent, 20000, 20000 },
        { "60,000 events sharing details of 60,000 keys", Sharing::SharedDetails, 60000, 60000 },
    };
    for (auto const& shape : shapes) {
        auto bytes = sharedArchive(shape.sharing, shape.count, shape.keys);
        auto path = (std::filesystem::temp_directory_path()
            / ("archive-benchmark-shared-" + std::to_string(::getpid()) + ".archive"))
                        .string();
        if (!writeFile(path, bytes) || decodeAndExport(bytes) == 0) {
            std::fprintf(stderr, "the shared archive does not read back\n");
            continue;
        }
        double ours = bestOf(runs, [&] { return decodeAndExport(bytes); });
        auto plistlib = runPlistlib(path, runs);
        std::filesystem::remove(path);
        if (plistlib)
            std::printf("  %-58s %10zu %10.1f ms %10.1f ms %8.2fx\n", shape.name, bytes.size(), ours * 1e3,
                plistlib->load * 1e3, plistlib->load / ours);
        else
            std::printf(
                "  %-58s %10zu %10.1f ms   (plistlib failed)\n", shape.name, bytes.size(), ours * 1e3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // As the migration agent does: memory freed after a run stays with the
    // process for the next, so that every run times the work rather than
    // faulting fresh pages in, which costs several times the decoding on a
    // virtual machine and depends on what ran before.
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    long count = 10000;
    long runs = 5;
    if (argc > 3 || (argc > 1 && !parseCount(argv[1], 1, count))
        || (argc > 2 && !parseCount(argv[2], 1, runs))) {
        std::fprintf(stderr, "usage: %s [EVENTS [RUNS]]\n", argv[0]);
        return 2;
    }
    auto events = size_t(count);

    std::shared_ptr<Array> session;
    auto sourceMemory = measureHeap([&] {
        session = makeDischargeSession(events);
        return 0;
    });
    auto expectedSum = sumOfCharges(session.get());

    auto bytes = KeyedArchiver::archivedDataWithRootObject(session.get());
    auto path = (std::filesystem::temp_directory_path()
        / ("archive-benchmark-" + std::to_string(::getpid()) + ".archive"))
                    .string();
    if (!writeFile(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    auto fileSize = bytes.size();

    // The figures mean nothing unless every reader understands the file.
    auto check = decode(bytes);
    if (!check.sum || check.sum != expectedSum || static_cast<Array const&>(*check.root).count() != events) {
        std::fprintf(stderr, "the archive does not read back as the session written\n");
        return 1;
    }
    check = {};
    auto tree = plistParse(bytes);
    plist_t objects = tree ? plist_dict_get_item(tree.get(), "$objects") : nullptr;
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY) {
        std::fprintf(stderr, "libplist does not read the archive\n");
        return 1;
    }
    auto objectCount = plist_array_get_size(objects);
    auto rewritten = plistWrite(tree.get());
    if (!rewritten.bytes) {
        std::fprintf(stderr, "libplist does not write the archive back\n");
        return 1;
    }

    // Times.
    std::vector<uint8_t> buffer(fileSize);
    if (readFile(path, buffer) != fileSize) {
        std::fprintf(stderr, "cannot read %s back\n", path.c_str());
        return 1;
    }
    int n = int(runs);
    double readTime = bestOf(n, [&] { return readFile(path, buffer); });
    double readNewTime = bestOf(n, [&] { return FileManager::contentsAtPath(path); });
    auto scratch = path + ".written";
    double writeTime = bestOf(n, [&] { return writePlainly(scratch, bytes); });
    ::unlink(scratch.c_str());
    double encodeTime = bestOf(n, [&] { return KeyedArchiver::archivedDataWithRootObject(session.get()); });
    double decodeTime = bestOf(n, [&] { return decode(bytes); });
    double decodeFileTime = bestOf(n, [&] {
        auto root = KeyedUnarchiver::unarchiveObjectWithFile(path);
        auto sum = sumOfCharges(root.get());
        return Decoded { std::move(root), sum };
    });
    // The part of the decode figure spent reading the finished events.
    auto decoded = decode(bytes);
    double touchTime = bestOf(n, [&] { return sumOfCharges(decoded.root.get()); });
    decoded = {};
    double plistParseTime = bestOf(n, [&] { return plistParse(bytes); });
    double plistWriteTime = bestOf(n, [&] { return plistWrite(tree.get()); });
    auto plistlib = runPlistlib(path, n);

    // Memory: what the decoded events keep once the unarchiver is gone, and
    // the most the heap held while decoding (the file's bytes not counted).
    auto decodeMemory = measureHeap([&] { return decode(bytes); });
    // The blocks the decoded objects keep, made and filled by the system
    // allocator and memset(); those of one run are freed before the next,
    // as a decode's are.
    BlocksLikeDecoded blocks(decodeMemory);
    double blocksTime = std::numeric_limits<double>::infinity();
    for (int run = 0; run < n; ++run) {
        blocks.release();
        auto start = Clock::now();
        keep(blocks.make());
        blocksTime = std::min(blocksTime, secondsSince(start));
    }
    blocks.release();
    auto plistMemory = measureHeap([&] { return plistParse(bytes); });
    tree.reset();

    std::printf("Archive benchmark: %zu battery readings, 15 details each, best of %d runs\n", events, n);
    std::printf("  archive: %zu bytes (%.1f bytes per reading), %u entries in $objects\n", fileSize,
        double(fileSize) / double(events), objectCount);
    std::printf("  libplist rewrites it in %u bytes\n\n", rewritten.length);

    std::printf("  %-58s %13s %12s %14s\n", "Time", "best", "per reading", "file rate");
    printTime("plain read: open + read() into a buffer + close", readTime, events, fileSize);
    printTime("read into a new buffer (FileManager::contentsAtPath)", readNewTime, events, fileSize);
    printTime("plain write: open + write() of the bytes + close", writeTime, events, fileSize);
    printTime("ours: encode (archivedDataWithRootObject)", encodeTime, events, fileSize);
    printTime("ours: decode to events (unarchiveObjectWithData + sum)", decodeTime, events, fileSize);
    printTime("  of which the sum of charge() over the events", touchTime, events, fileSize);
    printTime("ours: decode from the file (unarchiveObjectWithFile + sum)", decodeFileTime, events, fileSize);
    printTime("  the decoded objects' blocks alone: malloc() + memset()", blocksTime, events, fileSize);
    printTime("libplist: bare parse (plist_from_bin)", plistParseTime, events, fileSize);
    printTime("libplist: write (plist_to_bin of its parsed tree)", plistWriteTime, events, fileSize);
    if (plistlib) {
        printTime("plistlib: loads() on bytes already read", plistlib->load, events, fileSize);
        printTime("plistlib: open + load() (read included)", plistlib->readAndLoad, events, fileSize);
    } else {
        std::printf("  plistlib: not measured (the Python script failed)\n");
    }

    std::printf("\n  %-58s %10s   %-10s %s\n", "Ratios", "value", "goal", "");
    printRatio("our decode / plain read", decodeTime / readTime, "<= 10x", decodeTime <= 10 * readTime);
    printRatio("  the decoded objects' blocks alone / plain read", blocksTime / readTime);
    printRatio("libplist parse / our decode", plistParseTime / decodeTime, ">= 4x",
        plistParseTime >= 4 * decodeTime);
    printRatio("our encode / plain write", encodeTime / writeTime, "<= 5x", encodeTime <= 5 * writeTime);
    printRatio("libplist write / our encode", plistWriteTime / encodeTime);
    if (plistlib) {
        printRatio("plistlib loads() / our decode", plistlib->load / decodeTime);
        printRatio(
            "plistlib open + load() / our decode from the file", plistlib->readAndLoad / decodeFileTime);
    }
    printRatio("our encode / plain read", encodeTime / readTime);
    printRatio("our decode / read into a new buffer", decodeTime / readNewTime);

    auto size = double(fileSize);
    std::printf("\n  %-58s %10s %12s %9s   %-10s %s\n", "Memory (heap bytes in use)", "bytes", "per reading",
        "x file", "goal", "");
    std::printf("  %-58s %10zu %12.1f\n", "file", fileSize, size / double(events));
    auto printMemory = [&](char const* what, int64_t value, bool goal) {
        std::printf("  %-58s %10lld %12.1f %8.2fx", what, static_cast<long long>(value),
            double(value) / double(events), double(value) / size);
        if (goal)
            std::printf("   %-10s %s", "<= 2x", verdict(double(value) <= 2 * size));
        std::printf("\n");
    };
    printMemory("decoded array, unarchiver gone (operator new count)", decodeMemory.retained, true);
    printMemory("decoded array, unarchiver gone (mallinfo2 delta)", decodeMemory.mallinfoRetained, false);
    printMemory("peak while decoding (file bytes not counted)", decodeMemory.peak, true);
    printMemory("peak while decoding + the file bytes", decodeMemory.peak + int64_t(fileSize), false);
    printMemory("session as built, before archiving", sourceMemory.retained, false);
    printMemory("libplist parsed tree (mallinfo2 delta)", plistMemory.mallinfoRetained, false);
    std::printf("  allocations while decoding: %llu (%.1f per reading)\n\n",
        static_cast<unsigned long long>(decodeMemory.allocations),
        double(decodeMemory.allocations) / double(events));

    std::printf("  Heap kept by the decoded array, by block size\n");
    printHeapBySize(decodeMemory, events);

    benchmarkSharedArchives(n);

    if (std::getenv("ARCHIVE_BENCH_KEEP"))
        std::printf("\n  archive kept at %s\n", path.c_str());
    else
        std::filesystem::remove(path);
    return 0;
}
