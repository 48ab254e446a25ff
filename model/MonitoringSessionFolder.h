#pragma once

#include "MonitoringSession.h"
#include "MonitoringSessionStore.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/FileBatch.h>
#include <set>
#include <span>
#include <string>

namespace Base {
class FolderLock;
}

namespace Model {

// One sessions folder of the store while sessions are saved into it. It
// holds the folder's lock (FolderLock) from construction to destruction,
// clears the temporary files killed writers left, chooses each session's
// file by the store's rules and writes through one FileBatch, so that the
// files of many sessions are flushed to the disk together. A file is whole
// under its name once finish() has committed it; until then it is not there
// at all. Used by MonitoringSessionStore and MonitoringSessionCopier on the
// caller's thread.
class MonitoringSessionFolder {
public:
    // What choosing a session's file needs to know of the session.
    struct Facts {
        // The name of its start second, as fileNameForSession() gives it.
        std::string firstName;
        // The file it was read from or written to, or empty.
        std::string filePath;
        // Neither modified nor active: a file that is its own stays as it is.
        bool unchanged { false };
        std::optional<MonitoringSession::Start> start;
    };
    // Nothing for a session without a date, which has no file name.
    static std::optional<Facts> factsOf(MonitoringSession const&);

    // Where a session goes: `name` in the folder; `keep` when the file
    // there is the session's own and unchanged, so nothing is written.
    struct Placement {
        std::string name;
        bool keep { false };
    };

    explicit MonitoringSessionFolder(std::string folder);
    ~MonitoringSessionFolder();
    MonitoringSessionFolder(MonitoringSessionFolder const&) = delete;
    MonitoringSessionFolder& operator=(MonitoringSessionFolder const&) = delete;

    std::string const& path() const { return m_batch.folder(); }

    // The session's own file when it has one here, else the first name of
    // its second that is free or holds the same session, and never a name
    // placed before; nothing when all names of the second are taken (told
    // in the result).
    std::optional<Placement> place(Facts const&);
    // Writes the bytes as the file of a placed name; false when that failed
    // (told in the result).
    bool write(std::string const& name, std::span<uint8_t const> bytes);
    // Places the session and writes it unless it keeps its file; the
    // session's filePath() is then its new file.
    void save(MonitoringSession&);
    // The session's file in the folder, when it has one: its own, or the
    // first file of its second holding the same session.
    std::optional<std::string> fileOf(Facts const&) const;
    // Makes every written file whole under its name; with RemoveOthers, then
    // removes every entry of the folder that no session was placed at.
    enum class Others : uint8_t {
        Keep,
        Remove,
    };
    MonitoringSessionStore::SaveResult finish(Others = Others::Keep);

private:
    bool isFileOfSession(std::string const& path, Facts const&) const;

    std::unique_ptr<Base::FolderLock> m_lock;
    Base::FileBatch m_batch;
    std::set<std::string> m_placed;
    MonitoringSessionStore::SaveResult m_result;
};

} // namespace Model
