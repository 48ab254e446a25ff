#include "FileManager.h"
#include "FileBatch.h"
#include "StringUtils.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Base {

namespace {

// What stands where a regular file was expected, for a message.
std::string notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    return "not a regular file";
}

Error readError(std::string const& path, int code, uint64_t limit, mode_t mode = 0)
{
    std::string message = "cannot be read";
    switch (code) {
    case ENOENT:
        message = "no such file";
        break;
    case EISDIR:
        message = notRegular(S_IFDIR);
        break;
    case EINVAL:
        message = notRegular(mode);
        break;
    case EFBIG:
        message = "larger than " + FileManager::describeSize(limit);
        break;
    default:
        break;
    }
    return std::move(Error(message, code).inFile(path));
}

ErrorOr<void> readInto(std::string const& path, std::vector<uint8_t>& bytes, uint64_t limit)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return readError(path, errno == ENOTDIR ? ENOENT : errno, limit);
    auto fail = [&](int code) {
        ::close(fd);
        return readError(path, code, limit);
    };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return readError(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, limit, info.st_mode);
    }
    if (uint64_t(info.st_size) > limit)
        return fail(EFBIG);
    // A regular file reads the same with O_NONBLOCK, so it stays set (two
    // calls fewer per file: a reading of the machine opens dozens); the odd
    // file system that honours it anyway is answered by clearing it.
    bool blocking = false;

    // Files of /proc and /sys tell no size, and a file may grow while it is
    // read: the limit holds for what is read, not for what fstat() said.
    // A buffer used again is written over, not cleared first.
    bytes.resize(size_t(std::min<uint64_t>(uint64_t(info.st_size), limit)) + 1);
    size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got > limit)
                return fail(EFBIG);
            bytes.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(got * 2, 4096), limit + 1)));
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN && !blocking) {
                int flags = ::fcntl(fd, F_GETFL);
                if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
                    return fail(errno);
                blocking = true;
                continue;
            }
            return fail(errno);
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got > limit)
        return readError(path, EFBIG, limit);
    bytes.resize(got);
    return {};
}

} // namespace

ErrorOr<std::vector<uint8_t>> FileManager::readFile(std::string const& path, uint64_t limit)
{
    std::vector<uint8_t> bytes;
    auto read = readFile(path, bytes, limit);
    if (read.isError())
        return std::move(read).error();
    return bytes;
}

ErrorOr<void> FileManager::readFile(std::string const& path, std::vector<uint8_t>& bytes, uint64_t limit)
{
    auto read = readInto(path, bytes, limit);
    if (read.isError())
        bytes.clear();
    return read;
}

std::string FileManager::describeSize(uint64_t bytes)
{
    static constexpr char const* units[] = { "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = double(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (value == std::floor(value))
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// Read without changing it: umask() can only be read by setting it, which
// would race with other threads making files. Kernels before 4.7 do not tell
// it; then it is read the racy way.
unsigned FileManager::currentUmask()
{
    if (auto status = FileManager::contentsAtPath("/proc/self/status", 1 << 20)) {
        std::string_view text(reinterpret_cast<char const*>(status->data()), status->size());
        constexpr std::string_view label = "\nUmask:";
        if (auto at = text.find(label); at != std::string_view::npos) {
            auto line = text.substr(at + label.size());
            line = trimmed(line.substr(0, line.find('\n')));
            if (auto mask = parseWholeNumber<unsigned>(line, 8))
                return *mask & 0777;
        }
    }
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool FileManager::writeAtomically(std::string const& path, std::span<uint8_t const> bytes)
{
    auto slash = path.rfind('/');
    FileBatch batch(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    return batch.add(path.substr(slash + 1), bytes) && batch.commit().empty();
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
    }
    // A folder that another process made meanwhile counts as made; anything
    // else already there does not.
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && isDirectoryAtPath(path);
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

namespace {

// Whether two names are two entries of one file: the state a move stopped
// between its link and its unlink leaves behind. One entry named two ways
// ("a" and "./a") is not.
bool areTwoNamesOfOneFile(std::string const& first, std::string const& second)
{
    struct stat a { };
    struct stat b { };
    if (::lstat(first.c_str(), &a) != 0 || ::lstat(second.c_str(), &b) != 0 || !S_ISREG(a.st_mode)
        || a.st_dev != b.st_dev || a.st_ino != b.st_ino || a.st_nlink < 2)
        return false;
    auto folderOf = [](std::string const& path) {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".")
            : slash == 0                  ? std::string("/")
                                          : path.substr(0, slash);
    };
    auto nameOf = [](std::string const& path) { return path.substr(path.rfind('/') + 1); };
    struct stat folderA { };
    struct stat folderB { };
    if (::stat(folderOf(first).c_str(), &folderA) != 0 || ::stat(folderOf(second).c_str(), &folderB) != 0)
        return false;
    bool sameFolder = folderA.st_dev == folderB.st_dev && folderA.st_ino == folderB.st_ino;
    return !sameFolder || nameOf(first) != nameOf(second);
}

} // namespace

bool FileManager::moveItemAtPath(std::string const& from, std::string const& to)
{
    // link + unlink never replaces an existing destination, unlike rename.
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0;
    // A move stopped between its two steps left the file under both names:
    // finishing it loses nothing.
    int code = errno;
    if (code == EEXIST && areTwoNamesOfOneFile(from, to))
        return ::unlink(from.c_str()) == 0;
    if (code == EEXIST || fileExistsAtPath(to))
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

void FileManager::removeStaleTemporaryFiles(std::string const& folder)
{
    auto names = contentsOfDirectoryAtPath(folder);
    if (!names)
        return;
    for (auto const& name : *names) {
        if (!name.starts_with(temporaryPrefix))
            continue;
        auto path = joinPath(folder, name);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0)
            continue;
        // A writer holds its lock until it has renamed the file; a lock we
        // can take belongs to no live writer. The file is removed while the
        // lock is held, and only when the name still leads to it.
        struct stat opened { };
        struct stat named { };
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino
            && opened.st_dev == named.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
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

} // namespace Base
