#pragma once

#include "tests/support/TemporaryFolder.h"
#include <cstdlib>
#include <optional>
#include <platform/base/FileManager.h>
#include <string>
#include <string_view>

// The folder of a machine kept with the tests: "intel-laptop",
// "powerbook-g4" or "virtual-machine".
inline std::string fixtureMachine(std::string_view name)
{
    return std::string(QUORVEL_SOURCE_DIR "/tests/hw/data/machines/") + std::string(name);
}

// Points the machine facts at another root folder while it lives.
class ScopedMachineRoot {
public:
    explicit ScopedMachineRoot(std::string const& root)
    {
        if (char const* old = std::getenv("QUORVEL_ROOT"))
            m_old = old;
        ::setenv("QUORVEL_ROOT", root.c_str(), 1);
    }
    ~ScopedMachineRoot()
    {
        if (m_old)
            ::setenv("QUORVEL_ROOT", m_old->c_str(), 1);
        else
            ::unsetenv("QUORVEL_ROOT");
    }
    ScopedMachineRoot(ScopedMachineRoot const&) = delete;
    ScopedMachineRoot& operator=(ScopedMachineRoot const&) = delete;

private:
    std::optional<std::string> m_old;
};

// An empty machine in a temporary folder, to be filled by the test and
// removed afterwards; the machine facts read it while it lives.
class ScratchMachine {
public:
    std::string const& root() const { return m_folder.path(); }

    bool write(std::string const& path, std::string_view contents) const
    {
        auto full = root() + "/" + path;
        Base::FileManager::createDirectoryAtPath(full.substr(0, full.rfind('/')), true);
        return Base::FileManager::writeAtomically(
            full, { reinterpret_cast<uint8_t const*>(contents.data()), contents.size() });
    }
    bool makeFolder(std::string const& path) const
    {
        return Base::FileManager::createDirectoryAtPath(root() + "/" + path, true);
    }

private:
    TemporaryFolder m_folder;
    ScopedMachineRoot m_scope { m_folder.path() };
};
