#pragma once

#include "../support/TemporaryHome.h"
#include "AgentProcess.h"
#include "MachineTree.h"
#include <OldStore.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <model/LocalBatteryManager.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/FileManager.h>
#include <platform/base/SystemLog.h>

namespace Status {
inline constexpr char const* loadingLog = "Loading old log file...";
inline constexpr char const* savingLog = "Saving new log file...";
inline constexpr char const* loadingSessions = "Loading old sessions...";
inline constexpr char const* savingSessions = "Saving new sessions...";
inline constexpr char const* loadingSnapshots = "Loading old snapshots...";
inline constexpr char const* savingSnapshots = "Saving new snapshots...";
inline constexpr char const* deletingSnapshots = "Deleting old snapshots...";
inline constexpr char const* done = "Done";
} // namespace Status

using Lines = std::vector<std::string>;

// A home folder and a machine of the test's own, shared by the agent run as
// a child process and by this process, which makes the old data and reads
// the converted store with the model. The machine root is set here too, so
// that identifiers are computed for the same machine the agent sees.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Base::SystemLog::setSink([](std::string_view) {});
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/no-system-bus", 1);
    }
    void TearDown() override
    {
        ::unsetenv("QUORVEL_ROOT");
        Base::SystemLog::setSink(nullptr);
    }

    void useMachine(std::unique_ptr<MachineTree> tree)
    {
        machine = std::move(tree);
        ::setenv("QUORVEL_ROOT", machine->path().c_str(), 1);
    }

    AgentProcess::Result run(std::vector<std::string> const& arguments = {}) const
    {
        return AgentProcess::run(home.path(), machine->path(), arguments);
    }

    static std::string machineIdentifier() { return Model::ZRSystemInformation::systemUniqueID(); }
    // What a battery manager of the machine calls the battery.
    static std::string batteryIdentifier(int32_t index)
    {
        return std::make_shared<Model::LocalBatteryManager>(index)->serviceUID();
    }

    std::string folder(std::string const& identifier, int32_t index) const
    {
        return home.store() + "/" + identifier + "-" + std::to_string(index);
    }
    std::string oldSessions(int32_t index) const
    {
        return home.store() + "/Sessions/" + std::to_string(index);
    }
    OldStore oldStore() const { return OldStore(home.store()); }

    static Lines names(std::string const& path)
    {
        return Base::FileManager::contentsOfDirectoryAtPath(path).value_or(Lines {});
    }
    static std::string text(std::string const& path)
    {
        auto bytes = Base::FileManager::contentsAtPath(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
    }
    static void write(std::string const& path, std::string const& text)
    {
        Base::FileManager::writeAtomically(
            path, { reinterpret_cast<uint8_t const*>(text.data()), text.size() });
    }

    TemporaryHome home;
    std::unique_ptr<MachineTree> machine;
};
