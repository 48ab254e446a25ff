/*
 * Checks what scripts/setup prints, returns and runs when it has packages to install. A test sets
 * the user by stubbing id, adds sudo where it is wanted, runs the script once and then reads the
 * call log. GoogleTest builds a new fixture for each test, so stubs and log lines do not carry
 * over.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

// scripts/setup on a machine where packages are missing, run by root or by a
// user with or without sudo. The commands it calls are stubs on a PATH of
// their own, which record how they were called.

namespace {

class SetupScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(bin().c_str(), 0755), 0);
        // Every package reads as missing.
        stub("dpkg-query", "exit 1");
        // The log's path is pasted in now, while $* is expanded when the stub runs; >> keeps the
        // calls in order.
        stub("apt-get", "echo \"apt-get $*\" >> \"" + calls() + "\"");
        // The script needs the real grep, which it could not find by name on this PATH otherwise.
        std::filesystem::create_symlink("/usr/bin/grep", bin() + "/grep");
    }

    std::string bin() const { return m_folder.path() + "/bin"; }
    std::string calls() const { return m_folder.path() + "/calls"; }

    void stub(std::string const& name, std::string const& body) const
    {
        auto path = bin() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
    }

    std::string recorded() const
    {
        // Without a call there is no log file; the stream then fails to open and the result is an
        // empty string.
        std::ifstream file(calls());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    ChildProcess::Result run() const
    {
        return ChildProcess::run("/bin/bash", { QUORVEL_SOURCE_DIR "/scripts/setup" }, { { "PATH", bin() } });
    }

private:
    TemporaryFolder m_folder;
};

} // namespace

TEST_F(SetupScript, AUserWithoutSudoIsToldToRunItAsRootOrInstallSudo)
{
    stub("id", "echo 1000");
    auto result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("needs root, and there is no sudo here"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("run this script as root"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("apt-get install build-essential"), std::string::npos) << "names the packages";
    EXPECT_EQ(recorded(), "") << "nothing was installed";
}

TEST_F(SetupScript, AUserWithSudoInstallsThroughIt)
{
    stub("id", "echo 1000");
    // Logs the command without running it, so apt-get adds no line of its own.
    stub("sudo", "echo \"sudo $*\" >> \"" + calls() + "\"");
    auto result = run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(recorded().starts_with("sudo apt-get update")) << recorded();
    EXPECT_NE(recorded().find("sudo apt-get install -y"), std::string::npos) << recorded();
}

TEST_F(SetupScript, RootInstallsDirectly)
{
    stub("id", "echo 0");
    auto result = run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(recorded().starts_with("apt-get update")) << recorded();
    // The leading newline ties the match to the start of a line, so an install through sudo would
    // not pass.
    EXPECT_NE(recorded().find("\napt-get install -y"), std::string::npos) << recorded();
}
