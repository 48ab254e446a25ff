#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A fresh folder under the given one (the system's temporary folder by
// default), removed with everything in it when the object goes. A folder
// that cannot be made throws, so that no test works on an empty path.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string const& base = defaultBase())
    {
        std::string pattern = base + "/quorvel-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + base);
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::string const& path() const { return m_path; }

    static std::string defaultBase()
    {
        char const* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }

private:
    std::string m_path;
};
