#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A fresh folder under the given one (the system's temporary folder by
// default), removed with everything in it when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string const& base = defaultBase())
    {
        std::string pattern = base + "/quorvel-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        if (!m_path.empty())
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
