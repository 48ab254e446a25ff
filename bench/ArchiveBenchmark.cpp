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

#include "BenchmarkSupport.h"
#include "HeapCounter.h"
#include "PlistSupport.h"
#include "Readings.h"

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
    auto figures = runPythonScript("plistlib_load.py", "ARCHIVE_BENCH_PLISTLIB",
        { path, std::to_string(runs) }, { "load", "read_load", "objects" });
    if (!figures)
        return std::nullopt;
    return PlistlibFigures { .load = figures->at("load"),
        .readAndLoad = figures->at("read_load"),
        .objects = long(figures->at("objects")) };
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

// The session measured: made, archived, written to a file and read back by
// every reader.
struct Subject {
    size_t events { 0 };
    std::shared_ptr<Array> session;
    MemoryFigures sourceMemory;
    std::vector<uint8_t> bytes;
    std::string path;
    PlistTree tree;
    uint32_t objectCount { 0 };
    uint32_t rewrittenLength { 0 };
};

// Nothing, with a message, when a reader does not understand the file.
std::optional<Subject> prepare(size_t events)
{
    Subject subject;
    subject.events = events;
    int unused = 0;
    subject.sourceMemory = measureHeap(
        [&] {
            subject.session = makeDischargeSession(events);
            return 0;
        },
        unused);
    auto expectedSum = sumOfCharges(subject.session.get());

    subject.bytes = KeyedArchiver::archivedDataWithRootObject(subject.session.get());
    subject.path = (std::filesystem::temp_directory_path()
        / ("archive-benchmark-" + std::to_string(::getpid()) + ".archive"))
                       .string();
    if (!writeFile(subject.path, subject.bytes)) {
        std::fprintf(stderr, "cannot write %s\n", subject.path.c_str());
        return std::nullopt;
    }

    // The figures mean nothing unless every reader understands the file.
    auto check = decode(subject.bytes);
    if (!check.sum || check.sum != expectedSum || static_cast<Array const&>(*check.root).count() != events) {
        std::fprintf(stderr, "the archive does not read back as the session written\n");
        return std::nullopt;
    }
    check = {};
    subject.tree = plistParse(subject.bytes);
    plist_t objects = subject.tree ? plist_dict_get_item(subject.tree.get(), "$objects") : nullptr;
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY) {
        std::fprintf(stderr, "libplist does not read the archive\n");
        return std::nullopt;
    }
    subject.objectCount = plist_array_get_size(objects);
    auto rewritten = plistWrite(subject.tree.get());
    if (!rewritten.bytes) {
        std::fprintf(stderr, "libplist does not write the archive back\n");
        return std::nullopt;
    }
    subject.rewrittenLength = rewritten.length;
    return subject;
}

struct Figures {
    double read { 0 };
    double readNew { 0 };
    double write { 0 };
    double encode { 0 };
    double decode { 0 };
    double decodeFile { 0 };
    double touch { 0 };
    double blocks { 0 };
    double plistParse { 0 };
    double plistWrite { 0 };
    std::optional<PlistlibFigures> plistlib;
    MemoryFigures decodeMemory;
    MemoryFigures plistMemory;
};

// Every time but the blocks', in the order they are printed.
bool measureTimes(Subject const& subject, int n, Figures& figures)
{
    auto const& path = subject.path;
    auto const& bytes = subject.bytes;
    std::vector<uint8_t> buffer(bytes.size());
    if (readFile(path, buffer) != bytes.size()) {
        std::fprintf(stderr, "cannot read %s back\n", path.c_str());
        return false;
    }
    figures.read = bestOf(n, [&] { return readFile(path, buffer); });
    figures.readNew = bestOf(n, [&] { return FileManager::contentsAtPath(path); });
    auto scratch = path + ".written";
    figures.write = bestOf(n, [&] { return writePlainly(scratch, bytes); });
    ::unlink(scratch.c_str());
    figures.encode
        = bestOf(n, [&] { return KeyedArchiver::archivedDataWithRootObject(subject.session.get()); });
    figures.decode = bestOf(n, [&] { return decode(bytes); });
    figures.decodeFile = bestOf(n, [&] {
        auto root = KeyedUnarchiver::unarchiveObjectWithFile(path);
        auto sum = sumOfCharges(root.get());
        return Decoded { std::move(root), sum };
    });
    // The part of the decode figure spent reading the finished events.
    auto decoded = decode(bytes);
    figures.touch = bestOf(n, [&] { return sumOfCharges(decoded.root.get()); });
    decoded = {};
    figures.plistParse = bestOf(n, [&] { return plistParse(bytes); });
    figures.plistWrite = bestOf(n, [&] { return plistWrite(subject.tree.get()); });
    figures.plistlib = runPlistlib(path, n);
    return true;
}

// Memory: what the decoded events keep once the unarchiver is gone, and the
// most the heap held while decoding (the file's bytes not counted); then the
// time of their blocks alone, and libplist's tree. Drops libplist's tree.
void measureMemory(Subject& subject, int n, Figures& figures)
{
    {
        Decoded decoded;
        figures.decodeMemory = measureHeap([&] { return decode(subject.bytes); }, decoded);
    }
    // The blocks the decoded objects keep, made and filled by the system
    // allocator and memset(); those of one run are freed before the next,
    // as a decode's are.
    BlocksLikeDecoded blocks(figures.decodeMemory);
    figures.blocks = std::numeric_limits<double>::infinity();
    for (int run = 0; run < n; ++run) {
        blocks.release();
        auto start = Clock::now();
        keep(blocks.make());
        figures.blocks = std::min(figures.blocks, secondsSince(start));
    }
    blocks.release();
    {
        PlistTree tree;
        figures.plistMemory = measureHeap([&] { return plistParse(subject.bytes); }, tree);
    }
    subject.tree.reset();
}

void printTimes(Subject const& subject, Figures const& figures)
{
    auto time = [&](char const* what, double seconds) {
        printTime(what, seconds, subject.events, subject.bytes.size());
    };
    std::printf("  %-58s %13s %12s %14s\n", "Time", "best", "per reading", "file rate");
    time("plain read: open + read() into a buffer + close", figures.read);
    time("read into a new buffer (FileManager::contentsAtPath)", figures.readNew);
    time("plain write: open + write() of the bytes + close", figures.write);
    time("ours: encode (archivedDataWithRootObject)", figures.encode);
    time("ours: decode to events (unarchiveObjectWithData + sum)", figures.decode);
    time("  of which the sum of charge() over the events", figures.touch);
    time("ours: decode from the file (unarchiveObjectWithFile + sum)", figures.decodeFile);
    time("  the decoded objects' blocks alone: malloc() + memset()", figures.blocks);
    time("libplist: bare parse (plist_from_bin)", figures.plistParse);
    time("libplist: write (plist_to_bin of its parsed tree)", figures.plistWrite);
    if (figures.plistlib) {
        time("plistlib: loads() on bytes already read", figures.plistlib->load);
        time("plistlib: open + load() (read included)", figures.plistlib->readAndLoad);
    } else {
        std::printf("  plistlib: not measured (the Python script failed)\n");
    }
}

void printRatios(Figures const& f)
{
    std::printf("\n  %-58s %10s   %-10s %s\n", "Ratios", "value", "goal", "");
    printRatio("our decode / plain read", f.decode / f.read, "<= 10x", f.decode <= 10 * f.read);
    printRatio("  the decoded objects' blocks alone / plain read", f.blocks / f.read);
    printRatio("libplist parse / our decode", f.plistParse / f.decode, ">= 4x", f.plistParse >= 4 * f.decode);
    printRatio("our encode / plain write", f.encode / f.write, "<= 5x", f.encode <= 5 * f.write);
    printRatio("libplist write / our encode", f.plistWrite / f.encode);
    if (f.plistlib) {
        printRatio("plistlib loads() / our decode", f.plistlib->load / f.decode);
        printRatio(
            "plistlib open + load() / our decode from the file", f.plistlib->readAndLoad / f.decodeFile);
    }
    printRatio("our encode / plain read", f.encode / f.read);
    printRatio("our decode / read into a new buffer", f.decode / f.readNew);
}

void printMemory(Subject const& subject, Figures const& figures)
{
    auto events = double(subject.events);
    auto size = double(subject.bytes.size());
    std::printf("\n  %-58s %10s %12s %9s   %-10s %s\n", "Memory (heap bytes in use)", "bytes", "per reading",
        "x file", "goal", "");
    std::printf("  %-58s %10zu %12.1f\n", "file", subject.bytes.size(), size / events);
    auto row = [&](char const* what, int64_t value, bool goal) {
        std::printf("  %-58s %10lld %12.1f %8.2fx", what, static_cast<long long>(value),
            double(value) / events, double(value) / size);
        if (goal)
            std::printf("   %-10s %s", "<= 2x", verdict(double(value) <= 2 * size));
        std::printf("\n");
    };
    auto const& decode = figures.decodeMemory;
    row("decoded array, unarchiver gone (operator new count)", decode.retained, true);
    row("decoded array, unarchiver gone (mallinfo2 delta)", decode.mallinfoRetained, false);
    row("peak while decoding (file bytes not counted)", decode.peak, true);
    row("peak while decoding + the file bytes", decode.peak + int64_t(subject.bytes.size()), false);
    row("session as built, before archiving", subject.sourceMemory.retained, false);
    row("libplist parsed tree (mallinfo2 delta)", figures.plistMemory.mallinfoRetained, false);
    std::printf("  allocations while decoding: %llu (%.1f per reading)\n\n",
        static_cast<unsigned long long>(decode.allocations), double(decode.allocations) / events);
    std::printf("  Heap kept by the decoded array, by block size\n");
    printHeapBySize(decode, subject.events);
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
    auto arguments = parseArguments(argc, argv, {}, { 10000, 5 }, "[EVENTS [RUNS]]");
    if (!arguments)
        return 2;
    auto events = size_t(arguments->counts[0]);
    int n = int(arguments->counts[1]);

    auto subject = prepare(events);
    Figures figures;
    if (!subject || !measureTimes(*subject, n, figures))
        return 1;
    measureMemory(*subject, n, figures);

    std::printf("Archive benchmark: %zu battery readings, 15 details each, best of %d runs\n", events, n);
    std::printf("  archive: %zu bytes (%.1f bytes per reading), %u entries in $objects\n",
        subject->bytes.size(), double(subject->bytes.size()) / double(events), subject->objectCount);
    std::printf("  libplist rewrites it in %u bytes\n\n", subject->rewrittenLength);
    printTimes(*subject, figures);
    printRatios(figures);
    printMemory(*subject, figures);

    benchmarkSharedArchives(n);

    if (std::getenv("ARCHIVE_BENCH_KEEP"))
        std::printf("\n  archive kept at %s\n", subject->path.c_str());
    else
        std::filesystem::remove(subject->path);
    return 0;
}
