#pragma once

// A program run as a child process with pipes on its standard output and
// error, for tests that drive the built tool as its users do.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    // Variables to set in the child's environment; nothing unsets one.
    using Environment = std::map<std::string, std::optional<std::string>>;

    ChildProcess(std::string const& program, std::vector<std::string> const& arguments,
        Environment const& changes = {})
    {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> words { program };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (auto const& [name, value] : changes) {
            if (value)
                variables[name] = *value;
            else
                variables.erase(name);
        }
        std::vector<std::string> entries;
        for (auto const& [name, value] : variables)
            entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_outFd = out[0];
        m_errFd = err[0];
    }

    ~ChildProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : { m_outFd, m_errFd }) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    std::string const& output() const { return m_out; }
    std::string const& errors() const { return m_err; }

    // Reads until the standard output holds a line that contains text (any
    // line when text is empty) after the first `skip` lines, or the child
    // closes its output. The time limit only keeps a broken child from
    // hanging the test; it is far beyond what the wait takes.
    bool waitForLine(std::string const& text, size_t skip = 0)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!hasLine(text, skip)) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(200))
                return hasLine(text, skip);
        }
        return true;
    }

    size_t lineCount() const
    {
        size_t count = 0;
        for (char c : m_out)
            count += c == '\n';
        return count;
    }

    void signal(int number) const
    {
        if (m_pid > 0)
            ::kill(m_pid, number);
    }

    // Reads both pipes to their end and answers the exit status, or 128 plus
    // the signal that ended the child.
    int wait()
    {
        if (m_status)
            return *m_status;
        while (readSome(-1)) { }
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return *(m_status = -1);
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *m_status;
    }

private:
    bool hasLine(std::string const& text, size_t skip) const
    {
        size_t start = 0;
        for (size_t line = 0;; ++line) {
            auto end = m_out.find('\n', start);
            if (end == std::string::npos)
                return false;
            if (line >= skip
                && std::string_view(m_out).substr(start, end - start).find(text) != std::string_view::npos)
                return true;
            start = end + 1;
        }
    }

    // One round of reading whatever the pipes have; false once both are closed.
    bool readSome(int timeoutMilliseconds)
    {
        pollfd fds[2] = { { m_outFd, POLLIN, 0 }, { m_errFd, POLLIN, 0 } };
        if (m_outFd < 0 && m_errFd < 0)
            return false;
        int ready = ::poll(fds, 2, timeoutMilliseconds);
        if (ready < 0)
            return errno == EINTR;
        char buffer[65536];
        for (auto [fd, text] : { std::pair { &m_outFd, &m_out }, std::pair { &m_errFd, &m_err } }) {
            pollfd const& entry = fd == &m_outFd ? fds[0] : fds[1];
            if (*fd < 0 || !(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t count = ::read(*fd, buffer, sizeof buffer);
            if (count > 0) {
                text->append(buffer, size_t(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(*fd);
                *fd = -1;
            }
        }
        return m_outFd >= 0 || m_errFd >= 0;
    }

    pid_t m_pid { 0 };
    int m_outFd { -1 };
    int m_errFd { -1 };
    std::string m_out;
    std::string m_err;
    std::optional<int> m_status;
};
