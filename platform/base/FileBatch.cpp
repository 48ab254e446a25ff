#include "FileBatch.h"
#include "FileManager.h"
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Base {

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

// The last component of a path made by joinPath().
char const* baseName(std::string const& path)
{
    return path.c_str() + path.rfind('/') + 1;
}

// A new temporary file in the folder, locked by this writer, or -1. The
// temporary name must not look like any file the store reads (a session file
// is anything holding ".monitoringsession"), so that a crash mid-write leaves
// nothing that reads as a session. The lock tells removeStaleTemporaryFiles()
// that the writer is alive; a cleaner that took the file between mkostemp()
// and flock() has removed it by the time the lock is had, and then another
// name is tried.
int createTemporaryFile(std::string const& folder, int folderFd, std::string& temporary)
{
    std::string pattern = FileManager::joinPath(folder, std::string(FileManager::temporaryPrefix) + "XXXXXX");
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = pattern;
        int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat opened { };
        struct stat named { };
        // The name is asked for once the lock is had.
        auto isNamed = [&] {
            return folderFd >= 0 ? ::fstatat(folderFd, baseName(temporary), &named, AT_SYMLINK_NOFOLLOW) == 0
                                 : ::lstat(temporary.c_str(), &named) == 0;
        };
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && isNamed()
            && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    return -1;
}

// Whether one syncfs() of the folder's filesystem makes every file written to
// it durable and reports any write that failed: true of the local journaling
// filesystems, whose flush commits everything written before it, and of
// memory, which has nothing to flush. Elsewhere (network and user-space
// filesystems) each file is flushed on its own.
bool flushesWholeFilesystem(int folder)
{
    struct statfs about { };
    if (::fstatfs(folder, &about) != 0)
        return false;
    switch (about.f_type) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

FileBatch::FileBatch(std::string folder)
    : m_folder(std::move(folder))
{
    struct rlimit descriptors { };
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
        m_pendingLimit = std::clamp<size_t>(descriptors.rlim_cur / 8, minimumPending, maximumPending);
}

FileBatch::~FileBatch()
{
    waitForFlush();
    for (auto const& pending : m_pending) {
        ::unlink(pending.temporary.c_str());
        ::close(pending.fd);
    }
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

bool FileBatch::add(std::string const& name, std::span<uint8_t const> bytes)
{
    if (m_pending.size() >= m_pendingLimit) {
        waitForFlush();
        auto batch = std::make_unique<Flush>(takePending());
        try {
            m_flusher = std::thread([flushing = batch.get()] { flush(*flushing); });
            m_flushing = std::move(batch);
        } catch (std::system_error const&) {
            // Without a thread to be had, the batch is flushed here.
            flush(*batch);
            m_failures.insert(m_failures.end(), batch->failures.begin(), batch->failures.end());
        }
    }
    // Opened before the batch's first write, so that a flush of the whole
    // filesystem through it reports every write-back error since.
    if (m_folderFd < 0) {
        m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_flushesWhole = m_folderFd >= 0 && flushesWholeFilesystem(m_folderFd);
    }
    Pending pending { name, {}, -1 };
    pending.fd = createTemporaryFile(m_folder, m_folderFd, pending.temporary);
    if (pending.fd < 0)
        return false;
    // Names are looked up in the open folder where there is one, rather
    // than walking the folder's whole path again for each file.
    struct stat existing { };
    bool exists = m_folderFd >= 0 ? ::fstatat(m_folderFd, name.c_str(), &existing, 0) == 0
                                  : ::stat(FileManager::joinPath(m_folder, name).c_str(), &existing) == 0;
    mode_t mode;
    if (exists && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    } else {
        if (m_newFileMode < 0)
            m_newFileMode = int(0666 & ~FileManager::currentUmask());
        mode = mode_t(m_newFileMode);
    }
    if (!writeAll(pending.fd, bytes) || ::fchmod(pending.fd, mode) != 0) {
        ::unlink(pending.temporary.c_str());
        ::close(pending.fd);
        return false;
    }
    // Where each file is flushed on its own, its write-back starts now, so
    // that commit() mostly finds it done. A flush of the whole filesystem
    // writes the batch back at once, in fewer and larger writes than a start
    // for each file would make.
    if (!m_flushesWhole)
        ::sync_file_range(pending.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    m_pending.push_back(std::move(pending));
    return true;
}

FileBatch::Flush FileBatch::takePending()
{
    Flush batch { m_folder, std::move(m_pending), std::exchange(m_folderFd, -1), m_flushesWhole, {} };
    m_pending.clear();
    // Room for every name to fail, so that flushing, which may run on a
    // thread of its own, allocates nothing and cannot throw.
    batch.failures.reserve(batch.pending.size());
    return batch;
}

void FileBatch::waitForFlush()
{
    if (!m_flusher.joinable())
        return;
    m_flusher.join();
    m_failures.insert(m_failures.end(), m_flushing->failures.begin(), m_flushing->failures.end());
    m_flushing.reset();
}

void FileBatch::commitPending()
{
    waitForFlush();
    if (m_pending.empty())
        return;
    auto batch = takePending();
    flush(batch);
    m_failures.insert(m_failures.end(), batch.failures.begin(), batch.failures.end());
}

void FileBatch::flush(Flush& batch) noexcept
{
    // Every file's bytes are on the disk before any of them takes its name,
    // so a name never leads to a file the disk does not hold whole. The
    // descriptor, and with it the lock, stays open until the rename is done.
    // Where the filesystem allows, one flush of it serves the whole batch:
    // each file's own fsync() would also flush the disk's cache, once a file.
    // A failed flush cannot say which file it lost, so none is renamed.
    auto fail = [&](Pending& pending) {
        batch.failures.push_back(std::move(pending.name));
        ::unlink(pending.temporary.c_str());
        ::close(pending.fd);
        pending.fd = -1;
    };
    if (batch.flushesWhole) {
        if (::syncfs(batch.folderFd) != 0) {
            for (auto& pending : batch.pending)
                fail(pending);
        }
    } else {
        for (auto& pending : batch.pending) {
            if (::fsync(pending.fd) != 0)
                fail(pending);
        }
    }
    for (auto& pending : batch.pending) {
        if (pending.fd < 0)
            continue;
        bool renamed = false;
        if (batch.folderFd >= 0) {
            renamed = ::renameat(
                          batch.folderFd, baseName(pending.temporary), batch.folderFd, pending.name.c_str())
                == 0;
        } else {
            try {
                auto target = FileManager::joinPath(batch.folder, pending.name);
                renamed = ::rename(pending.temporary.c_str(), target.c_str()) == 0;
            } catch (...) {
                // A path that cannot be made is a file not renamed.
            }
        }
        if (!renamed) {
            batch.failures.push_back(std::move(pending.name));
            ::unlink(pending.temporary.c_str());
        }
        ::close(pending.fd);
    }
    batch.pending.clear();
    // Makes the renames themselves durable.
    int folder = batch.folderFd >= 0 ? batch.folderFd
                                     : ::open(batch.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    batch.folderFd = -1;
}

std::vector<std::string> FileBatch::commit()
{
    commitPending();
    return std::exchange(m_failures, {});
}

} // namespace Base
