#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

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

    // A user manager's checks want a runtime folder of the user's own.
    TemporaryFolder runtime;
    ChildProcess verify("systemd-analyze", { "verify", "--user", QUORVEL_MONITOR_UNIT },
        { { "XDG_RUNTIME_DIR", runtime.path() }, { "SYSTEMD_LOG_COLOR", "0" } });
    if (!verify.started())
        GTEST_SKIP() << "systemd-analyze is missing (Debian package systemd; scripts/setup installs it)";
    int status = verify.wait();
    if (status != 0 && verify.errors().find("Failed to initialize manager") != std::string::npos)
        GTEST_SKIP() << "systemd-analyze cannot start a user manager here: " << verify.errors();
    EXPECT_EQ(status, 0) << verify.errors();
    EXPECT_EQ(verify.errors(), "") << "no warnings either";
}
