#pragma once

#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include <string>

// Points HOME at a fresh folder for the life of the object, so that the
// store folder under it starts out missing. The XDG variables are unset
// meanwhile, so that the standard folders are the defaults below HOME.
class TemporaryHome {
public:
    std::string const& path() const { return m_folder.path(); }
    // The store folder and the log folder of the defaults.
    std::string store() const { return path() + "/.local/share/Quorvel"; }
    std::string logs() const { return path() + "/.local/state/Quorvel"; }

private:
    TemporaryFolder m_folder;
    ScopedVariable m_home { "HOME", m_folder.path() };
    ScopedVariable m_dataHome { "XDG_DATA_HOME", std::nullopt };
    ScopedVariable m_stateHome { "XDG_STATE_HOME", std::nullopt };
    ScopedVariable m_configHome { "XDG_CONFIG_HOME", std::nullopt };
};
