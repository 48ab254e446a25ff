#pragma once

#include <cstdlib>
#include <platform/base/FileManager.h>
#include <string>

// Points HOME at a fresh folder for the life of the object, so that the
// store folder under it starts out missing.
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
    }
    ~TemporaryHome()
    {
        FileManager::removeItemAtPath(m_path);
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }
    TemporaryHome(TemporaryHome const&) = delete;
    TemporaryHome& operator=(TemporaryHome const&) = delete;

    std::string const& path() const { return m_path; }
    std::string store() const { return m_path + "/Library/Application Support/Quorvel"; }

private:
    std::string m_path;
    std::string m_oldHome;
};
