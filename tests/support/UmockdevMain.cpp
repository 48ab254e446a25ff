// The main of the test programs that read power supplies from umockdev
// testbeds. The testbeds reach only a process that runs with umockdev's
// preload library: CTest starts these programs through umockdev-wrapper,
// and a program started directly (one test, run by hand while debugging)
// starts itself again through the wrapper, so that every test runs alone
// as it runs in the whole set.

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

bool hasPreloadLibrary()
{
    char const* preload = std::getenv("LD_PRELOAD");
    return preload && std::string_view(preload).find("libumockdev-preload") != std::string_view::npos;
}

} // namespace

int main(int argc, char** argv)
{
    // Asked before any testbed exists, umockdev's own test would not know yet.
    constexpr char const* marker = "QUORVEL_TESTS_UNDER_UMOCKDEV";
    if (!hasPreloadLibrary() && !std::getenv(marker)) {
        char self[PATH_MAX] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
            ::setenv(marker, "1", 1);
            std::vector<char*> arguments { const_cast<char*>(UMOCKDEV_WRAPPER), self };
            arguments.insert(arguments.end(), argv + 1, argv + argc);
            arguments.push_back(nullptr);
            ::execv(UMOCKDEV_WRAPPER, arguments.data());
        }
        std::perror("could not start again through " UMOCKDEV_WRAPPER);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
