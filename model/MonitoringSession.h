#pragma once

#include "QVLEvent.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/CalendarDate.h>
#include <platform/base/Object.h>
#include <platform/base/String.h>
#include <string>
#include <string_view>
#include <vector>

class Image;
class KeyedUnarchiver;

// One stretch of battery monitoring: its events in the order they were
// added, the user's comment, and three values derived from the events (start
// date, duration and a one-line summary). Only the events and the comment
// are stored, as "MonitoringSession"; the derived values are computed again
// when a session is read, and the active and modified flags are not stored.
// A session is used on one thread at a time.
class MonitoringSession final : public Object {
public:
    using EventList = std::vector<std::shared_ptr<QVLEvent>>;
    using List = std::vector<std::shared_ptr<MonitoringSession>>;

    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    static std::shared_ptr<MonitoringSession> session();
    // No events, dated now.
    MonitoringSession();
    // Dated by its first event; no date without events.
    explicit MonitoringSession(EventList events);
    explicit MonitoringSession(KeyedUnarchiver&);

    EventList const& events() const { return m_events; }
    // Keeps its own copy of the list; derived values wait for the next addEvent.
    void setEvents(EventList events) { m_events = std::move(events); }
    void addEvent(std::shared_ptr<QVLEvent>);

    std::shared_ptr<String> const& comment() const { return m_comment; }
    // Marks the session modified, even when the comment is the same.
    void setComment(std::shared_ptr<String>);
    std::shared_ptr<String> const& summary() const { return m_summary; }
    void setSummary(std::shared_ptr<String> summary) { m_summary = std::move(summary); }
    std::shared_ptr<CalendarDate> const& date() const { return m_date; }
    void setDate(std::shared_ptr<CalendarDate> date) { m_date = std::move(date); }
    double duration() const { return m_duration; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // The file the session was last read from or written to, empty before
    // either; the store uses it to tell the session's own file from another
    // session's of the same second. Not stored.
    std::string const& filePath() const { return m_filePath; }

    // The application's image "active" or "inactive".
    std::shared_ptr<Image> statusImage() const;

    void encodeWithCoder(KeyedArchiver&) const override;

    // The session store under "~/Library/Application Support/Quorvel", in
    // its three layouts: one archive of all sessions per battery index
    // (layout 1), one file per session in "Sessions/<index>" (layout 2), and
    // one file per session in "<identifier>-<index>/Sessions" (layout 3, the
    // current one). Files are named after the session's start date and
    // replaced atomically. An identifier that would reach outside its folder
    // (empty, ".", "..", or holding "/" or a NUL) makes the layout 3
    // operations do nothing and answer nothing.
    //
    // Sessions that start in the same second do not share a file: the first
    // takes the name older releases read, "2007-06-12_143012.monitoringsession",
    // the next ones "2007-06-12_143012_2.monitoringsession" and so on, which
    // the loaders find and list after it. A save never writes over the file
    // of another session. Saves and deletes hold the folder's lock
    // (FolderLock) for their whole work and remove the temporary files that
    // killed writers left in the folder.
    //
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
    static std::optional<List> loadSessionsPre1_5ForIndex(int32_t index);
    static void saveToFilePre1_5Sessions(List const&, int32_t index);
    static bool existPre1_5Sessions();
    static std::optional<List> loadSessionsForIndex(int32_t index);
    static void saveToFileSessions(List const&, int32_t index);
    static void saveToFileSession(std::shared_ptr<MonitoringSession> const&, int32_t index);
    static bool existPre1_7Sessions();
    static std::optional<List> loadSessionsForBattery(std::string const& identifier, int32_t index);
    static std::optional<List> loadSessionsForBattery(
        std::string const& identifier, int32_t index, UnreadableFiles& unreadable);
    static void saveToFileSessions(
        List const&, std::string const& identifier, int32_t index, bool removeMissing = false);
    static void deleteFromDiskSession(
        std::shared_ptr<MonitoringSession> const&, std::string const& identifier, int32_t index);
    // "2007-06-12_143012.monitoringsession"; nothing for a session without a date.
    static std::optional<std::string> fileNameForSession(MonitoringSession const&);
    // The name of the session's file: the one it was read from or written
    // to, else fileNameForSession().
    static std::optional<std::string> storedFileNameForSession(MonitoringSession const&);
    // Whether two sessions are one: the same first event, at the same instant.
    bool isSameSession(MonitoringSession const&) const;
    // Whether an identifier may name a folder of the store.
    static bool isSafeIdentifier(std::string_view identifier);

private:
    static std::optional<List> loadFolder(std::string const& folder, UnreadableFiles*);
    static void saveIntoFolder(List const&, std::string const& folder, bool removeOthers);

    void setDuration(double duration) { m_duration = duration; }
    void _update();

    EventList m_events;
    std::shared_ptr<String> m_comment;
    std::shared_ptr<String> m_summary;
    std::shared_ptr<CalendarDate> m_date;
    double m_duration { 0 };
    std::string m_filePath;
    bool m_active { false };
    bool m_modified { false };
};
