#pragma once

// What the benchmark programs share: timing, their command lines, running
// the Python helper scripts beside them, fresh pages and small helpers for
// their reports. One definition each, so that every program times, reads its
// arguments and runs its reference scripts the same way.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace benchmark_support {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the compiler from dropping work whose result nobody reads.
template<typename T> void keep(T const& value)
{
    asm volatile("" : : "g"(&value) : "memory");
}

// The best time of `runs` calls of `body`, in seconds. What a call returns is
// destroyed after its clock stops.
template<typename Body> double bestOf(int runs, Body body)
{
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        auto result = body();
        auto elapsed = secondsSince(start);
        keep(result);
        best = std::min(best, elapsed);
    }
    return best;
}

// A benchmark's command line: the flags given, and its counts, each given or
// its default.
struct Arguments {
    std::vector<std::string_view> flags;
    std::vector<long> counts;

    bool has(std::string_view flag) const { return std::ranges::find(flags, flag) != flags.end(); }
};

// Reads the command line: any of `flags` anywhere, and up to
// `defaults.size()` whole numbers of at least 1, which replace the defaults
// in order. On anything else prints "usage: PROGRAM USAGE" and answers
// nothing; on --help prints it to standard output and exits with status 0.
std::optional<Arguments> parseArguments(int argc, char** argv, std::initializer_list<std::string_view> flags,
    std::vector<long> defaults, std::string_view usage);

// The "name value" lines a helper script printed.
using ScriptFigures = std::map<std::string, double, std::less<>>;

// Runs a Python helper script of the benchmarks' folder, or the one the
// environment variable `scriptVariable` names, with the interpreter PYTHON
// names (default /usr/bin/python3) and the given arguments, and reads the
// "name value" lines it prints. Nothing when it cannot be run, fails, or
// prints no line for one of `required`.
std::optional<ScriptFigures> runPythonScript(std::string_view script, char const* scriptVariable,
    std::vector<std::string> const& arguments, std::initializer_list<std::string_view> required);

// Pages straight from the system, never touched before; given back when
// destroyed.
struct FreshPages {
    explicit FreshPages(size_t size);
    FreshPages(FreshPages&& other) noexcept
        : bytes(std::exchange(other.bytes, nullptr))
        , size(other.size)
    { }
    FreshPages(FreshPages const&) = delete;
    FreshPages& operator=(FreshPages const&) = delete;
    ~FreshPages();

    char* bytes { nullptr };
    size_t size { 0 };
};

// A text in single quotes for the shell.
std::string shellQuoted(std::string const& text);

inline char const* verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

} // namespace benchmark_support
