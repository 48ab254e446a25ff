#pragma once

#include "QVLEvent.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/CalendarDate.h>
#include <platform/base/Error.h>
#include <platform/base/Object.h>
#include <platform/base/String.h>
#include <string>
#include <string_view>
#include <vector>

namespace Base {
class KeyedUnarchiver;
}

namespace Model {

// One stretch of battery monitoring: its events in the order they were
// added, the user's comment, and three values derived from the events (start
// date, duration and a one-line summary). Only the events and the comment
// are stored, as "MonitoringSession"; the derived values are computed again
// when a session is read, and the active and modified flags are not stored.
// Where and how sessions are kept on disk is MonitoringSessionStore's
// business. A session is used on one thread at a time.
//
// A session decoded lazily (as the store loads them) keeps its file's bytes
// and has decoded only its first and last events, which give its date,
// duration and summary; the first call to events() (or anything that needs
// them all) decodes the whole file as an eager load would have, and lets
// the bytes go.
class MonitoringSession final : public Base::Object {
    QUORVEL_CLASS(MonitoringSession, Base::Object)

public:
    using EventList = std::vector<std::shared_ptr<QVLEvent>>;
    using List = std::vector<std::shared_ptr<MonitoringSession>>;

    static std::shared_ptr<MonitoringSession> session();
    // No events, dated now.
    MonitoringSession();
    // Dated by its first event; no date without events.
    explicit MonitoringSession(EventList events);
    explicit MonitoringSession(Base::KeyedUnarchiver&);

    EventList const& events() const
    {
        if (m_archive)
            decodeEvents();
        return m_events;
    }
    // Keeps its own copy of the list; derived values wait for the next addEvent.
    void setEvents(EventList events);
    void addEvent(std::shared_ptr<QVLEvent>);

    std::shared_ptr<Base::String> const& comment() const { return m_comment; }
    // Marks the session modified, even when the comment is the same.
    void setComment(std::shared_ptr<Base::String>);
    std::shared_ptr<Base::String> const& summary() const { return m_summary; }
    void setSummary(std::shared_ptr<Base::String> summary) { m_summary = std::move(summary); }
    std::shared_ptr<Base::CalendarDate> const& date() const { return m_date; }
    void setDate(std::shared_ptr<Base::CalendarDate> date) { m_date = std::move(date); }
    double duration() const { return m_duration; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // The file the session was last read from or written to, empty before
    // either; the store uses it to tell the session's own file from another
    // session's of the same second. Not stored.
    std::string const& filePath() const { return m_filePath; }

    // Why a file is not a session: "not a monitoring session: " and where
    // and why the archive could not be read.
    static std::string notASession(Base::Error const&);

    // What a session read from a file lacks: "holds no list of events" when
    // its events are missing or not a list, "holds events that this release
    // cannot read" when some of them could not be read (a later release's
    // kind of event, a member naming nothing or naming the session itself);
    // empty when every event was read. Decodes the events first, as events()
    // does.
    std::string_view unreadableEvents() const
    {
        if (m_archive)
            decodeEvents();
        return m_unreadableEvents;
    }
    static constexpr std::string_view noListOfEvents = "holds no list of events";
    static constexpr std::string_view someEventsUnreadable = "holds events that this release cannot read";

    // The name of the application's image for the session's state, "active"
    // or "inactive" (Gfx::Image::imageNamed() draws it).
    std::string_view statusImageName() const;

    void encodeWithCoder(Base::KeyedArchiver&) const override;

    // What tells a session from another: the kind and instant of its first
    // event; nothing without a dated first event.
    struct Start {
        Base::ClassInfo const* kind { nullptr };
        double time { 0 };
        bool operator==(Start const&) const = default;
    };
    std::optional<Start> start() const;
    // Whether two sessions are one: the same first event, at the same instant.
    bool isSameSession(MonitoringSession const&) const;

private:
    friend class MonitoringSessionStore;
    friend class MonitoringSessionFolder;

    void setDuration(double duration) { m_duration = duration; }
    void _update();
    void update(QVLEvent const& first, QVLEvent const& last);
    void decodeLazily(Base::KeyedUnarchiver&);
    void decodeEvents() const;

    mutable EventList m_events;
    // While the events are not decoded: the file's bytes and the first event.
    mutable std::shared_ptr<std::vector<uint8_t> const> m_archive;
    mutable std::shared_ptr<QVLEvent> m_firstEvent;
    std::shared_ptr<Base::String> m_comment;
    std::shared_ptr<Base::String> m_summary;
    mutable std::shared_ptr<Base::CalendarDate> m_date;
    mutable std::string_view m_unreadableEvents;
    double m_duration { 0 };
    std::string m_filePath;
    bool m_active { false };
    bool m_modified { false };
};

} // namespace Model
