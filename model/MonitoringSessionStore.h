#pragma once

#include "EventRecord.h"
#include "MonitoringSession.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Model {

// Where and how monitoring sessions are kept: the "Quorvel" folder of the
// application-support folder (~/.local/share, see StandardFolders), in three
// layouts: one archive of all sessions per battery index (layout 1), one
// file per session in "Sessions/<index>" (layout 2), and one file per
// session in "<identifier>-<index>/Sessions" (layout 3, the current one).
// Files are named after the session's start date and replaced atomically.
// An identifier that would reach outside its folder (empty, ".", "..", or
// holding "/" or a NUL) makes the layout 3 operations do nothing and answer
// nothing.
//
// Sessions that start in the same second do not share a file: the first
// takes the name older releases read, "2007-06-12_143012.monitoringsession",
// the next ones "2007-06-12_143012_2.monitoringsession" and so on, which the
// loaders find and list after it. A save never writes over the file of
// another session. Saves and deletes hold the folder's lock (FolderLock) for
// their whole work and remove the temporary files that killed writers left
// in the folder.
//
// The store asks nothing of the machine: what it needs (the number of
// batteries) its callers pass. Saves tell their outcome, which the design's
// store does not; everything else keeps the design's names and arguments.
// Class operations only; each runs on the caller's thread (the visit of
// records reads on a helper thread too, and ends it before it returns).
class MonitoringSessionStore {
public:
    using List = MonitoringSession::List;

    MonitoringSessionStore() = delete;

    // What a save could not do, one line each ("could not write <path>"),
    // for messages; nothing when all was saved. A session without a date
    // has no file name and is left out, which is no failure.
    struct SaveResult {
        std::vector<std::string> problems;
        bool succeeded() const { return problems.empty(); }
    };

    // Session files larger than maximumSessionFileSize, and layout 1 files
    // larger than maximumLayout1FileSize, are not read. The loaders skip a
    // file they cannot read and name it in `unreadable` when asked.
    static constexpr uint64_t maximumSessionFileSize = uint64_t(512) << 20;
    static constexpr uint64_t maximumLayout1FileSize = uint64_t(1) << 30;
    struct UnreadableFile {
        std::string path;
        // Why, for messages: "not a monitoring session", "larger than 512 MiB".
        std::string problem;
    };
    using UnreadableFiles = std::vector<UnreadableFile>;

    static std::string folderPath();
    static std::string sessionsPathForIndex(int32_t index);
    static std::string filePathForIndex(int32_t index);
    // The layout 3 sessions folder "<identifier>-<index>/Sessions".
    static std::string sessionsPathForBattery(std::string const& identifier, int32_t index);

    static std::optional<List> loadSessionsPre1_5ForIndex(int32_t index);
    static SaveResult saveToFilePre1_5Sessions(List const&, int32_t index);
    // Whether the layout 1 file of any of the machine's batteries holds something.
    static bool existPre1_5Sessions(int32_t installedBatteries);

    static std::optional<List> loadSessionsForIndex(int32_t index);
    static SaveResult saveToFileSessions(List const&, int32_t index);
    static SaveResult saveToFileSession(std::shared_ptr<MonitoringSession> const&, int32_t index);
    // Whether the layout 2 folder of any of the machine's batteries exists.
    static bool existPre1_7Sessions(int32_t installedBatteries);

    static std::optional<List> loadSessionsForBattery(std::string const& identifier, int32_t index);
    static std::optional<List> loadSessionsForBattery(
        std::string const& identifier, int32_t index, UnreadableFiles& unreadable);
    // The orders in which sessions can be visited.
    enum class Order : uint8_t {
        // As a timeline reads them.
        OldestFirst,
        // As the loaders list them.
        NewestFirst,
    };
    // The battery's sessions one at a time, each decoded whole and given to
    // `visit` before the next file is read, so that a command going through
    // a history holds one session however long the history is. A file that
    // cannot be read is skipped, as the loaders skip it, and given to `skip`
    // when it is met. False, with nothing visited, when the battery has no
    // folder to list.
    static bool visitSessionsForBattery(std::string const& identifier, int32_t index, Order,
        std::function<void(MonitoringSession const&)> const& visit,
        std::function<void(UnreadableFile const&)> const& skip);
    // The same visit, each session given as the records of its events
    // (valid during the call): what EventRecord::of() makes of the events
    // visitSessionsForBattery() gives, the same files skipped for the same
    // reasons, but read straight from the files where their form allows,
    // which is many times quicker for a long history. The files are read on
    // the caller's thread and a helper thread of its own, two at most in
    // memory; `visit` and `skip` are called on the caller's thread, in order.
    static bool visitSessionRecordsForBattery(std::string const& identifier, int32_t index, Order,
        std::function<void(std::span<EventRecord const>)> const& visit,
        std::function<void(UnreadableFile const&)> const& skip);
    // The same visit over the given files, in their order.
    static void visitSessionRecordsInFiles(std::vector<std::string> const& paths,
        std::function<void(std::span<EventRecord const>)> const& visit,
        std::function<void(UnreadableFile const&)> const& skip);
    // The paths of a battery's session files, oldest first, whose sessions
    // may hold events between `from` and `to` (seconds since the reference
    // date), found by their names alone: those named after a start in that
    // time (give or take two days, as names are written in the local time
    // of their day, whose zone may have changed since), and before them the
    // newest one that began earlier, which may run on into it, as one
    // battery's sessions follow each other. A file whose name tells no start
    // is kept. Nothing for an unsafe identifier or a folder that cannot be
    // listed.
    static std::optional<std::vector<std::string>> sessionFilePathsBetween(
        std::string const& identifier, int32_t index, double from, double to);
    static SaveResult saveToFileSessions(
        List const&, std::string const& identifier, int32_t index, bool removeMissing = false);
    static void deleteFromDiskSession(
        std::shared_ptr<MonitoringSession> const&, std::string const& identifier, int32_t index);

    // "2007-06-12_143012.monitoringsession"; nothing for a session without a date.
    static std::optional<std::string> fileNameForSession(MonitoringSession const&);
    // The name of the session's file: the one it was read from or written
    // to, else fileNameForSession().
    static std::optional<std::string> storedFileNameForSession(MonitoringSession const&);
    // Whether an identifier may name a folder of the store.
    static bool isSafeIdentifier(std::string_view identifier);

    // The session in a file, or nothing with the reason in `problem`. The
    // session is decoded lazily (see MonitoringSession).
    static std::shared_ptr<MonitoringSession> readSessionFile(std::string const& path, std::string& problem);
    // The names of a folder's session files in the order the loaders read
    // them, the newest first; nothing when the folder cannot be listed.
    static std::optional<std::vector<std::string>> sessionFileNames(std::string const& folder);
    // The paths of a battery's session files in the order asked; nothing
    // for an unsafe identifier or a folder that cannot be listed.
    static std::optional<std::vector<std::string>> sessionFilePaths(
        std::string const& identifier, int32_t index, Order order);

private:
    friend class MonitoringSessionCopier;

    static std::optional<List> loadFolder(std::string const& folder, UnreadableFiles*);
    static SaveResult saveIntoFolder(List const&, std::string const& folder, bool removeOthers);
    // Makes the folders of a layout 3 save; false, told in the result, when
    // the identifier is unsafe or a folder cannot be made.
    static bool prepareBatteryFolder(std::string const& identifier, int32_t index, SaveResult&);
};

} // namespace Model
