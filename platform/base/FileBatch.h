#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Writes files into one folder durably, in batches: each file is written
// whole under a temporary name, and commit() makes all of them durable (with
// one flush of the filesystem on the local ones, else a flush of each file,
// whose write-back was started when it was written), renames each over its
// final name and flushes the folder once. A batch of many files so waits for the
// disk about twice instead of twice a file, as version-control systems batch
// their flushes. Until commit() nothing appears under a final name; a batch
// destroyed uncommitted removes its temporary files, and those of a killed
// process are cleared by FileManager::removeStaleTemporaryFiles() (each is
// locked by its writer until renamed). A new file follows the umask, a
// replaced one keeps its mode. At most maximumPending files wait at a time
// (each holds a descriptor): add() commits first when the batch is full.
// Not thread-safe.
class FileBatch {
public:
    static constexpr size_t maximumPending = 64;

    explicit FileBatch(std::string folder);
    ~FileBatch();
    FileBatch(FileBatch const&) = delete;
    FileBatch& operator=(FileBatch const&) = delete;

    std::string const& folder() const { return m_folder; }
    size_t pendingCount() const { return m_pending.size(); }

    // Writes the bytes under a temporary name, to become `name` of the
    // folder at the next commit. False when that failed; nothing is left of
    // it then.
    bool add(std::string const& name, std::span<uint8_t const> bytes);
    // Flushes and renames every pending file, then flushes the folder.
    // Answers the names that could not be made durable or renamed, here or
    // in an automatic commit since the last call; their temporary files are
    // removed and whatever was at the name stays.
    std::vector<std::string> commit();

private:
    struct Pending {
        std::string name;
        std::string temporary;
        int fd { -1 };
    };

    void commitPending();

    std::string m_folder;
    std::vector<Pending> m_pending;
    std::vector<std::string> m_failures;
    // The folder, open from a batch's first file to its commit.
    int m_folderFd { -1 };
    // One syncfs() of its filesystem makes the batch durable.
    bool m_flushesWhole { false };
    // The umask's read/write bits for new files, read once per batch.
    int m_newFileMode { -1 };
};
