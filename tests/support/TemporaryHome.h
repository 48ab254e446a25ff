#pragma once

#include <cstdlib>
#include <optional>
#include <platform/base/FileManager.h>
#include <string>
#include <vector>

// Points HOME at a fresh folder for the life of the object, so that the
// store folder under it starts out missing. The XDG variables are unset
// meanwhile, so that the standard folders are the defaults below HOME.
class TemporaryHome {
public:
    TemporaryHome()
    {
        if (char const* home = std::getenv("HOME"))
            m_oldHome = home;
        char pattern[] = "/tmp/quorvel-home-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
        ::setenv("HOME", m_path.c_str(), 1);
        for (auto const* variable : xdgVariables) {
            char const* value = std::getenv(variable);
            m_oldXDG.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(variable);
        }
    }
    ~TemporaryHome()
    {
        Base::FileManager::removeItemAtPath(m_path);
        ::setenv("HOME", m_oldHome.c_str(), 1);
        for (size_t i = 0; i < m_oldXDG.size(); ++i) {
            if (m_oldXDG[i])
                ::setenv(xdgVariables[i], m_oldXDG[i]->c_str(), 1);
        }
    }
    TemporaryHome(TemporaryHome const&) = delete;
    TemporaryHome& operator=(TemporaryHome const&) = delete;

    std::string const& path() const { return m_path; }
    // The store folder and the log folder of the defaults.
    std::string store() const { return m_path + "/.local/share/Quorvel"; }
    std::string logs() const { return m_path + "/.local/state/Quorvel"; }

private:
    static constexpr char const* xdgVariables[] = { "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME" };

    std::string m_path;
    std::string m_oldHome;
    std::vector<std::optional<std::string>> m_oldXDG;
};
