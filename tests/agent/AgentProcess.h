#pragma once

#include "tests/support/ChildProcess.h"
#include <string>
#include <vector>

// The built MigrationAgent, run as a child process with a home folder and a
// machine root of the test's own: HOME and QUORVEL_ROOT are set, and the
// system bus points nowhere, so that nothing of the machine running the
// tests is read or touched. The child sees no display unless it is given
// one (an X server of the test's), so that it shows its stages on standard
// output as it does without a desktop.
class AgentProcess : public ChildProcess {
public:
    AgentProcess(std::string const& home, std::string const& root,
        std::vector<std::string> const& arguments = {}, std::string const& display = {})
        : ChildProcess(MIGRATION_AGENT_PATH, arguments, environment(home, root, display))
    { }

    static Result run(
        std::string const& home, std::string const& root, std::vector<std::string> const& arguments = {})
    {
        return AgentProcess(home, root, arguments).result();
    }

    static Environment environment(
        std::string const& home, std::string const& root, std::string const& display = {})
    {
        return { { "HOME", home }, { "QUORVEL_ROOT", root },
            { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/no-system-bus" },
            { "DISPLAY", display.empty() ? std::nullopt : std::optional(display) },
            { "WAYLAND_DISPLAY", std::nullopt }, { "QUORVEL_UI_BACKEND", std::nullopt } };
    }
};
