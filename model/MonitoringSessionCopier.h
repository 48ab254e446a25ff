#pragma once

#include "MonitoringSession.h"
#include "MonitoringSessionStore.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Model {

class MonitoringSessionFolder;

// Copies the session files of one folder into the layout 3 folder of an
// identifier and index, leaving exactly the files, names and bytes that
// loading the folder and saving the sessions there would leave
// (MonitoringSessionStore's loadSessions... then saveToFileSessions), at the
// cost of a copy: one session at a time, so memory does not grow with the
// store; each file read and decoded once; its bytes copied unchanged when
// the store would write them as they are (they are what encoding the decoded
// session gives); the written files flushed in batches (MonitoringSessionFolder).
//
// A copier remembers which of the files it wrote are in that settled form,
// so that copying those files on again (the migration copies a battery's
// sessions to the machine's folder, then from there to the battery's own)
// only reads and writes their bytes. It keeps the folder it wrote last
// locked until the next copy or its end, so that those files cannot change
// meanwhile. Not thread-safe.
class MonitoringSessionCopier {
public:
    MonitoringSessionCopier();
    ~MonitoringSessionCopier();
    MonitoringSessionCopier(MonitoringSessionCopier const&) = delete;
    MonitoringSessionCopier& operator=(MonitoringSessionCopier const&) = delete;

    // Told how many of the source folder's files have been copied (or
    // found there already, or left unreadable) and how many it has.
    using Progress = std::function<void(size_t done, size_t total)>;

    // Nothing, and nothing made, when the source folder cannot be listed;
    // else what the save could not do. Files that cannot be read as
    // sessions are left where they are and added to `unreadable`; so are
    // sessions some of whose events cannot be read, once the others are
    // copied.
    std::optional<MonitoringSessionStore::SaveResult> copyFolder(std::string const& from,
        std::string const& identifier, int32_t index, MonitoringSessionStore::UnreadableFiles& unreadable,
        Progress const& progress = {});

private:
    // What is known of a file this copier wrote in its settled form.
    struct Settled {
        std::string firstName;
        std::optional<MonitoringSession::Start> start;
    };

    std::unique_ptr<MonitoringSessionFolder> m_lastTarget;
    // By path, the files of m_lastTarget written in their settled form.
    std::map<std::string, Settled> m_settled;
};

} // namespace Model
