#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace Base {

// An advisory lock (flock) on a folder, held while the object lives. Writers
// that read a file of the folder, change it and write it back (the snapshots
// of a battery, the session files of a folder) take it around the whole of
// that, so that two processes never both write over what the other read.
// Readers take none: every write replaces its file atomically. The lock is
// on the folder itself, so it leaves no file behind. Move-only; not shared
// between threads.
class FolderLock {
public:
    static constexpr std::chrono::seconds defaultTimeout { 60 };

    // Waits for the lock up to the timeout; nothing when the folder cannot
    // be opened or another process holds the lock that long.
    static std::unique_ptr<FolderLock> lock(
        std::string const& folder, std::chrono::milliseconds timeout = defaultTimeout);

    ~FolderLock();
    FolderLock(FolderLock const&) = delete;
    FolderLock& operator=(FolderLock const&) = delete;

private:
    explicit FolderLock(int fd)
        : m_fd(fd)
    { }

    int m_fd { -1 };
};

} // namespace Base
