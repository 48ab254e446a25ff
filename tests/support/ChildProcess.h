#pragma once

// A program run as a child process, for tests that drive a built program, a
// script or a tool of the system as its users do. Its standard output and
// error come back through pipes and its input is empty, unless it is given a
// pseudo-terminal instead, or its output is thrown away or goes where the
// test's goes (a server that lives as long as the test). A program named without a slash is looked for on
// PATH. The child inherits none of the test's descriptors beyond the standard
// ones (and one it is told to keep), so that a child that outlives the test
// holds nothing of it (a build lock, say). A child still running when the
// object goes is stopped with its stop signal and waited for.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    // Variables to change in the child's environment: a value sets one,
    // nothing unsets it.
    using Environment = std::map<std::string, std::optional<std::string>>;

    enum class Streams {
        // Output and error each through a pipe; the input empty.
        Pipes,
        // Input, output and error on one pseudo-terminal, the child leading a
        // session of its own with it as its controlling terminal; what it
        // writes there is the output.
        Terminal,
        // The input empty, output and error thrown away.
        Discarded,
        // The test's own input, output and error.
        Inherited,
    };

    struct Options {
        Environment environment {};
        Streams streams { Streams::Pipes };
        // A descriptor of the test's (not closed on exec) that the child keeps
        // under its number.
        int keptDescriptor { -1 };
        // What the destructor sends a child still running.
        int stopSignal { SIGKILL };
    };

    struct Result {
        int status { -1 };
        std::string out;
        std::string err;

        std::vector<std::string> lines() const { return ChildProcess::lines(out); }
    };

    ChildProcess(std::string const& program, std::vector<std::string> const& arguments,
        Environment const& changes = {})
        : ChildProcess(program, arguments, Options { .environment = changes })
    { }

    ChildProcess(
        std::string const& program, std::vector<std::string> const& arguments, Options const& options)
        : m_stopSignal(options.stopSignal)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        std::vector<int> childEnds;
        if (connectStreams(options.streams, actions, attributes, childEnds)) {
            keepOnly(options.keptDescriptor, actions);
            std::vector<std::string> words { program };
            words.insert(words.end(), arguments.begin(), arguments.end());
            auto entries = environment(options.environment);
            auto argv = pointers(words);
            auto envp = pointers(entries);
            if (posix_spawnp(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
                m_pid = 0;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : childEnds)
            ::close(fd);
    }

    ~ChildProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, m_stopSignal);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        }
        for (int fd : { m_outFd, m_errFd }) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    // Runs the program to its end.
    static Result run(std::string const& program, std::vector<std::string> const& arguments,
        Environment const& changes = {})
    {
        return ChildProcess(program, arguments, changes).result();
    }

    // A text's lines, without their ends.
    static std::vector<std::string> lines(std::string const& text)
    {
        std::vector<std::string> result;
        size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // What the child has written so far, as far as it has been read.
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
            if (std::chrono::steady_clock::now() > deadline || !reading())
                return hasLine(text, skip);
            readSome(200);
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
        if (m_pid > 0 && !m_status)
            ::kill(m_pid, number);
    }

    // Without waiting: reads what the child has written so far and answers
    // whether it has ended (a child that never started has).
    bool hasEnded()
    {
        reap(WNOHANG);
        while (readSome(0)) { }
        return m_status.has_value();
    }

    // Reads the output to its end and answers the exit status, or 128 plus
    // the signal that ended the child (-1 when it never started).
    int wait()
    {
        while (reading())
            readSome(-1);
        reap(0);
        return *m_status;
    }

    // Waits as wait() does and answers all the child said.
    Result result()
    {
        int status = wait();
        return { status, m_out, m_err };
    }

private:
    bool connectStreams(Streams streams, posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes,
        std::vector<int>& childEnds)
    {
        switch (streams) {
        case Streams::Pipes: {
            int out[2];
            int err[2];
            if (::pipe2(out, O_CLOEXEC) != 0)
                return false;
            if (::pipe2(err, O_CLOEXEC) != 0) {
                ::close(out[0]);
                ::close(out[1]);
                return false;
            }
            m_outFd = out[0];
            m_errFd = err[0];
            childEnds = { out[1], err[1] };
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
            return true;
        }
        case Streams::Terminal: {
            int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            char name[128];
            if (terminal < 0)
                return false;
            m_outFd = terminal;
            if (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0
                || ::ptsname_r(terminal, name, sizeof name) != 0)
                return false;
            // Opened by the leader of a new session, the terminal becomes its
            // controlling one.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, name, O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
            return true;
        }
        case Streams::Discarded:
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            return true;
        case Streams::Inherited:
            return true;
        }
        return false;
    }

    static void keepOnly(int kept, posix_spawn_file_actions_t& actions)
    {
        if (kept < 3) {
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            return;
        }
        // Closing a descriptor that is not open is no error here.
        for (int fd = 3; fd < kept; ++fd)
            posix_spawn_file_actions_addclose(&actions, fd);
        posix_spawn_file_actions_addclosefrom_np(&actions, kept + 1);
    }

    static std::vector<std::string> environment(Environment const& changes)
    {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text = *entry;
            auto equals = text.find('=');
            if (equals != std::string_view::npos)
                variables.emplace(text.substr(0, equals), text.substr(equals + 1));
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
        return entries;
    }

    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> list;
        for (auto& string : strings)
            list.push_back(string.data());
        list.push_back(nullptr);
        return list;
    }

    void reap(int options)
    {
        if (m_status)
            return;
        if (m_pid <= 0) {
            m_status = -1;
            return;
        }
        int status = 0;
        pid_t ended = 0;
        do
            ended = ::waitpid(m_pid, &status, options);
        while (ended < 0 && errno == EINTR);
        if (ended == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (ended < 0)
            m_status = -1;
    }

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

    bool reading() const { return m_outFd >= 0 || m_errFd >= 0; }

    // Reads what the streams have, waiting up to the time for something
    // (-1: until there is); false when nothing came, or both streams ended
    // before. A terminal whose other side is closed reads as ended.
    bool readSome(int timeoutMilliseconds)
    {
        if (!reading())
            return false;
        pollfd fds[2] = { { m_outFd, POLLIN, 0 }, { m_errFd, POLLIN, 0 } };
        int ready = ::poll(fds, 2, timeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready < 0) {
            for (int* fd : { &m_outFd, &m_errFd }) {
                if (*fd >= 0)
                    ::close(std::exchange(*fd, -1));
            }
        }
        if (ready <= 0)
            return false;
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
        return true;
    }

    pid_t m_pid { 0 };
    int m_stopSignal { SIGKILL };
    int m_outFd { -1 };
    int m_errFd { -1 };
    std::string m_out;
    std::string m_err;
    std::optional<int> m_status;
};
