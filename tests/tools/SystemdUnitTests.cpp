#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::optional<std::string> programInPath(std::string const& name)
{
    char const* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        auto candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string fileText(std::string const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// The unit as the build tree makes it, starting the built tool; the installed
// one differs only in the tool's folder.
TEST(SystemdUnit, StartsTheMonitorAtLoginAndPassesVerification)
{
    auto unit = fileText(QUORVEL_MONITOR_UNIT);
    EXPECT_NE(unit.find("\nExecStart=" + std::string(QUORVEL_TOOL) + " monitor\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nWantedBy=default.target\n"), std::string::npos) << "enabled, it starts at login";

    auto analyze = programInPath("systemd-analyze");
    if (!analyze)
        GTEST_SKIP() << "systemd-analyze is missing (Debian package systemd; scripts/setup installs it)";
    // A user manager's checks want a runtime folder of the user's own.
    TemporaryFolder runtime;
    ChildProcess verify(*analyze, { "verify", "--user", QUORVEL_MONITOR_UNIT },
        { { "XDG_RUNTIME_DIR", runtime.path() }, { "SYSTEMD_LOG_COLOR", "0" } });
    int status = verify.wait();
    if (status != 0 && verify.errors().find("Failed to initialize manager") != std::string::npos)
        GTEST_SKIP() << "systemd-analyze cannot start a user manager here: " << verify.errors();
    EXPECT_EQ(status, 0) << verify.errors();
    EXPECT_EQ(verify.errors(), "") << "no warnings either";
}
