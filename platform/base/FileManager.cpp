#include "FileManager.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, std::span<uint8_t const> bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += size_t(n);
    }
    return true;
}

std::string parentOf(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

std::optional<std::vector<uint8_t>> FileManager::contentsAtPath(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.resize(size_t(info.st_size));
    size_t got = 0;
    while (true) {
        if (got == bytes.size())
            bytes.resize(bytes.size() + 4096);
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

bool FileManager::writeAtomically(std::string const& path, std::span<uint8_t const> bytes)
{
    // The temporary name must not look like any file the store reads (a
    // session file is anything holding ".monitoringsession"), so that a crash
    // mid-write leaves nothing that reads as a session.
    auto slash = path.rfind('/');
    std::string temporary
        = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".quorvel-write-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    int folder = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool FileManager::fileExistsAtPath(std::string const& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::isDirectoryAtPath(std::string const& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileManager::createDirectoryAtPath(std::string const& path, bool withIntermediateDirectories)
{
    if (path.empty())
        return false;
    if (withIntermediateDirectories) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            std::string prefix = path.substr(0, slash);
            if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        return isDirectoryAtPath(path);
    }
    return ::mkdir(path.c_str(), 0755) == 0;
}

bool FileManager::removeItemAtPath(std::string const& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    auto names = contentsOfDirectoryAtPath(path);
    if (!names)
        return false;
    bool ok = true;
    for (auto const& name : *names)
        ok = removeItemAtPath(joinPath(path, name)) && ok;
    return ::rmdir(path.c_str()) == 0 && ok;
}

bool FileManager::emptyDirectoryAtPath(std::string const& path)
{
    auto names = contentsOfDirectoryAtPath(path);
    if (!names)
        return true;
    bool ok = true;
    for (auto const& name : *names)
        ok = removeItemAtPath(joinPath(path, name)) && ok;
    return ok;
}

bool FileManager::moveItemAtPath(std::string const& from, std::string const& to)
{
    // link + unlink never replaces an existing destination, unlike rename.
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST || fileExistsAtPath(to))
        return false;
    // Folders and file systems without hard links: check, then rename.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(std::string const& path)
{
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return std::nullopt;
    std::vector<std::string> names;
    while (auto* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<double> FileManager::modificationDateOfItemAtPath(std::string const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

std::string FileManager::homeDirectory()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return home;
    if (auto const* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string FileManager::expandTilde(std::string const& path)
{
    if (path == "~")
        return homeDirectory();
    if (path.starts_with("~/"))
        return joinPath(homeDirectory(), path.substr(2));
    return path;
}

std::string FileManager::joinPath(std::string const& folder, std::string const& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
