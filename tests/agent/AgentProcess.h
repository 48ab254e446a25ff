#pragma once

#include "tests/support/TemporaryFolder.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

// The built MigrationAgent, run as a child process with a home folder and a
// machine root of the test's own: HOME and QUORVEL_ROOT are set, and the
// system bus points nowhere, so that nothing of the machine running the
// tests is read or touched. Standard output and error go to files, read
// once the child has ended. The child sees no display unless it is given
// one (an X server of the test's), so that it shows its stages on standard
// output as it does without a desktop.
class AgentProcess {
public:
    struct Result {
        bool exited { false };
        int exitCode { -1 };
        int signal { 0 };
        std::string out;
        std::string err;

        std::vector<std::string> lines() const
        {
            std::vector<std::string> lines;
            std::istringstream stream(out);
            for (std::string line; std::getline(stream, line);)
                lines.push_back(line);
            return lines;
        }
    };

    AgentProcess(std::string const& home, std::string const& root,
        std::vector<std::string> const& arguments = {}, std::string const& display = {})
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view variable = *entry;
            if (!variable.starts_with("HOME=") && !variable.starts_with("QUORVEL_ROOT=")
                && !variable.starts_with("DBUS_SYSTEM_BUS_ADDRESS=") && !variable.starts_with("DISPLAY=")
                && !variable.starts_with("WAYLAND_DISPLAY=") && !variable.starts_with("QUORVEL_UI_BACKEND="))
                environment.emplace_back(variable);
        }
        if (!display.empty())
            environment.push_back("DISPLAY=" + display);
        environment.push_back("HOME=" + home);
        environment.push_back("QUORVEL_ROOT=" + root);
        environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_output.path() + "/no-system-bus");

        std::vector<std::string> argumentList { MIGRATION_AGENT_PATH };
        argumentList.insert(argumentList.end(), arguments.begin(), arguments.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Nothing of the test's own descriptors (a build lock, say) goes with it.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        auto argv = pointers(argumentList);
        auto envp = pointers(environment);
        if (posix_spawn(&m_pid, MIGRATION_AGENT_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~AgentProcess()
    {
        if (m_pid > 0 && !m_result)
            kill();
    }

    AgentProcess(AgentProcess const&) = delete;
    AgentProcess& operator=(AgentProcess const&) = delete;

    bool started() const { return m_pid > 0; }

    Result wait() { return waitWithOptions(0).value_or(Result {}); }
    bool hasEnded() { return waitWithOptions(WNOHANG).has_value(); }
    // What the child has written to standard output so far.
    std::string output() const { return contents(outPath()); }

    // Waits at most that long; answers whether the child has ended.
    bool waitFor(std::chrono::microseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!waitWithOptions(WNOHANG)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    Result kill()
    {
        if (!m_result && m_pid > 0)
            ::kill(m_pid, SIGKILL);
        return wait();
    }

    static Result run(
        std::string const& home, std::string const& root, std::vector<std::string> const& arguments = {})
    {
        AgentProcess process(home, root, arguments);
        return process.wait();
    }

private:
    std::string outPath() const { return m_output.path() + "/out"; }
    std::string errPath() const { return m_output.path() + "/err"; }

    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> list;
        for (auto& string : strings)
            list.push_back(string.data());
        list.push_back(nullptr);
        return list;
    }

    static std::string contents(std::string const& path)
    {
        std::ifstream file(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }

    std::optional<Result> waitWithOptions(int options)
    {
        if (m_result || m_pid <= 0)
            return m_result;
        int status = 0;
        pid_t ended = 0;
        do
            ended = ::waitpid(m_pid, &status, options);
        while (ended < 0 && errno == EINTR);
        if (ended == 0)
            return std::nullopt;
        Result result;
        if (ended == m_pid) {
            result.exited = WIFEXITED(status);
            result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
            result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        result.out = contents(outPath());
        result.err = contents(errPath());
        m_result = std::move(result);
        return m_result;
    }

    TemporaryFolder m_output;
    pid_t m_pid { -1 };
    std::optional<Result> m_result;
};
