#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace Base {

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
// replaced one keeps its mode. At most pendingLimit() files wait at a time
// (each holds a descriptor): add() commits first when the batch is full.
//
// Such an automatic commit runs on a thread of its own while the next files
// are written, so that the disk flushes one batch while the next is made;
// add() waits for it before it starts another, and commit() and the
// destructor wait for it too. Batches so still take their names in order.
// Not thread-safe: one caller at a time, whose thread need not be the same.
class FileBatch {
public:
    // Files per batch where descriptors are plenty; fewer where the
    // process may open few (pendingLimit()).
    static constexpr size_t maximumPending = 256;
    static constexpr size_t minimumPending = 8;

    explicit FileBatch(std::string folder);
    ~FileBatch();
    FileBatch(FileBatch const&) = delete;
    FileBatch& operator=(FileBatch const&) = delete;

    std::string const& folder() const { return m_folder; }
    size_t pendingCount() const { return m_pending.size(); }
    // The files a batch holds before add() commits it: two batches, the
    // one being written and the one being flushed, take at most a quarter of
    // the descriptors the process may open, and never more than
    // maximumPending.
    size_t pendingLimit() const { return m_pendingLimit; }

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
    // A batch on its way to the disk: its files, the folder open since
    // before its first write, and the names it could not commit.
    struct Flush {
        std::string folder;
        std::vector<Pending> pending;
        int folderFd { -1 };
        bool flushesWhole { false };
        std::vector<std::string> failures;
    };

    static void flush(Flush&) noexcept;
    Flush takePending();
    void waitForFlush();
    void commitPending();

    std::string m_folder;
    size_t m_pendingLimit { maximumPending };
    std::vector<Pending> m_pending;
    std::vector<std::string> m_failures;
    // The automatic commit still running, if any, and its batch.
    std::thread m_flusher;
    std::unique_ptr<Flush> m_flushing;
    // The folder, open from a batch's first file to its commit.
    int m_folderFd { -1 };
    // One syncfs() of its filesystem makes the batch durable.
    bool m_flushesWhole { false };
    // The umask's read/write bits for new files, read once per batch.
    int m_newFileMode { -1 };
};

} // namespace Base
