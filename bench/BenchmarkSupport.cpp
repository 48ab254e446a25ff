/*
 * Turns a command line into flags and counts, collects figures from a Python script run through
 * the shell, and maps fresh memory that is unmapped on destruction. Failures come back as an empty
 * optional or a null pointer, which callers must check. The interpreter, script path and arguments
 * all pass through shellQuoted before popen, so a space in one does not split it.
 */
#include "BenchmarkSupport.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

#ifndef QUORVEL_BENCH_DIR
#    define QUORVEL_BENCH_DIR "."
#endif

namespace benchmark_support {

namespace {

// A count given on the command line, at least 1.
bool parseCount(char const* text, long& value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    // Refuses an empty text and anything left after the digits: "12x" leaves end at the x.
    if (!*text || *end || parsed < 1)
        return false;
    value = parsed;
    return true;
}

} // namespace

std::optional<Arguments> parseArguments(int argc, char** argv, std::initializer_list<std::string_view> flags,
    std::vector<long> defaults, std::string_view usage)
{
    Arguments arguments { {}, std::move(defaults) };
    size_t counted = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("usage: %s %.*s\n", argv[0], int(usage.size()), usage.data());
            std::exit(0);
        }
        if (std::ranges::find(flags, argument) != flags.end()) {
            arguments.flags.push_back(argument);
            continue;
        }
        // The bound is tested first, so the index stays within the defaults. With defaults
        // {1000000, 3}, a lone 500 gives {500, 3}.
        if (counted == arguments.counts.size() || !parseCount(argv[i], arguments.counts[counted])) {
            std::fprintf(stderr, "usage: %s %.*s\n", argv[0], int(usage.size()), usage.data());
            return std::nullopt;
        }
        ++counted;
    }
    return arguments;
}

std::optional<ScriptFigures> runPythonScript(std::string_view script, char const* scriptVariable,
    std::vector<std::string> const& arguments, std::initializer_list<std::string_view> required)
{
    char const* python = std::getenv("PYTHON");
    char const* chosen = std::getenv(scriptVariable);
    std::string command = shellQuoted(python ? python : "/usr/bin/python3") + " "
        + shellQuoted(chosen ? std::string(chosen) : QUORVEL_BENCH_DIR "/" + std::string(script));
    for (auto const& argument : arguments) {
        command += ' ';
        command += shellQuoted(argument);
    }
    auto* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    ScriptFigures figures;
    char name[32];
    double value = 0;
    // %31s leaves room in name for the terminating null. Reading stops at the first input that is
    // not a name and a number; a repeated name keeps its last value.
    while (std::fscanf(pipe, "%31s %lf", name, &value) == 2)
        figures[name] = value;
    if (::pclose(pipe) != 0)
        return std::nullopt;
    for (auto field : required) {
        if (!figures.contains(field))
            return std::nullopt;
    }
    return figures;
}

FreshPages::FreshPages(size_t size)
    : size(size)
{
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; storing null makes the destructor skip munmap.
    bytes = block == MAP_FAILED ? nullptr : static_cast<char*>(block);
}

FreshPages::~FreshPages()
{
    if (bytes)
        ::munmap(bytes, size);
}

std::string shellQuoted(std::string const& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Single quotes allow no escapes inside, so the quoting is closed, an escaped quote added
        // and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace benchmark_support
