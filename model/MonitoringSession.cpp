/*
 * Keeps a monitoring session's events and derives its date, duration and summary line from the
 * first and last of them. Eager decoding fills the event list at once; lazy decoding keeps the
 * file's bytes and the first event until events() trades them for the whole list. Code that
 * extends, replaces or writes the list must therefore decode or drop those bytes first. The
 * archive shape near the end has to agree with what encodeWithCoder() writes, and start() supplies
 * the identity by which two sessions are compared.
 */
#include "MonitoringSession.h"
#include "BatteryEvent.h"
#include "SleepEvent.h"
#include "WakeUpEvent.h"
#include <cstdlib>
#include <model/internal/MonitoringSessionShape.h>
#include <platform/base/Array.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Format.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/StringUtils.h>
#include <platform/base/ValueTransformer.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <utility>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(MonitoringSession, "MonitoringSession", Decoded)

namespace {

// Both bounds are tested before the cast, because converting an out-of-range double to int32_t is
// undefined. A duration of 59.9 becomes 59 seconds.
std::string durationText(double duration)
{
    // Truncated toward zero; durations beyond 32 bits saturate.
    int32_t seconds = duration >= 2147483647.0 ? 2147483647
        : duration <= -2147483648.0            ? -2147483647 - 1
                                               : static_cast<int32_t>(duration);
    if (auto transformer = ValueTransformer::valueTransformerForName("SecondsToMinutesCompactTransformer")) {
        auto value = transformer->transformedValue(Number::create(int64_t(seconds)));
        // A transformer that returns nothing leaves the duration blank in the summary.
        return value ? value->description() : std::string {};
    }
    // Without the application's transformer: hours and minutes, "1:05".
    return hoursAndMinutes(seconds);
}

} // namespace

std::shared_ptr<MonitoringSession> MonitoringSession::session()
{
    return std::make_shared<MonitoringSession>();
}

MonitoringSession::MonitoringSession()
    : MonitoringSession(EventList {})
{
    // Set after the delegated constructor, whose _update() returns early without events and leaves
    // the date null. The first addEvent() replaces it with that event's date.
    m_date = CalendarDate::now();
    m_modified = false;
}

MonitoringSession::MonitoringSession(EventList events)
    : m_events(std::move(events))
{
    _update();
}

MonitoringSession::MonitoringSession(KeyedUnarchiver& coder)
{
    if (coder.lazyArchive()) {
        decodeLazily(coder);
        return;
    }
    // Members are decoded one by one, so that one that decodes to nothing
    // (naming nothing, or the session itself) is noticed, not dropped unseen.
    size_t unreadable = 0;
    bool isArray = coder.decodeArrayMembersForKey("events", [&](size_t count, auto const& member) {
        m_events.reserve(count);
        for (size_t index = 0; index < count; ++index) {
            // A null member or one of another type fails the cast and is only counted, so the rest
            // keep their order: five members with the third unreadable leave four events.
            if (auto event = std::dynamic_pointer_cast<QVLEvent>(member(index)))
                m_events.push_back(std::move(event));
            else
                ++unreadable;
        }
    });
    if (!isArray)
        m_unreadableEvents = noListOfEvents;
    else if (unreadable > 0)
        m_unreadableEvents = someEventsUnreadable;
    m_comment = coder.decodeObjectOfClassForKey<String>("comment");
    m_active = false;
    m_modified = false;
    _update();
}

// Searches forward for the first readable event, then backward for the last, stopping short of the
// first. With five members and member 0 unreadable, the first is member 1 and index ends at 2, so
// the backward search tries members 4, 3 and 2.
void MonitoringSession::decodeLazily(KeyedUnarchiver& coder)
{
    std::shared_ptr<QVLEvent> first;
    std::shared_ptr<QVLEvent> last;
    size_t count = 0;
    bool isArray = coder.decodeArrayMembersForKey("events", [&](size_t members, auto const& member) {
        count = members;
        size_t index = 0;
        for (; index < count && !first; ++index)
            first = std::dynamic_pointer_cast<QVLEvent>(member(index));
        for (size_t back = count; back > index && !last; --back)
            last = std::dynamic_pointer_cast<QVLEvent>(member(back - 1));
    });
    m_comment = coder.decodeObjectOfClassForKey<String>("comment");
    m_active = false;
    m_modified = false;
    if (!isArray)
        m_unreadableEvents = noListOfEvents;
    else if (!first && count > 0)
        m_unreadableEvents = someEventsUnreadable;
    // Without a readable event the bytes are not kept: events() then returns the empty list, and
    // the reason set above stands.
    if (!isArray || !first)
        return;
    m_archive = coder.lazyArchive();
    m_firstEvent = first;
    // Passes the events directly, as m_events is still empty and _update() would do nothing. A
    // lone readable event serves as both ends, giving a duration of 0.
    update(*first, last ? *last : *first);
}

// Clears the archive before decoding, so a failure is not tried again on the next call. It then
// leaves no events, while the date, duration and summary from the lazy read remain.
void MonitoringSession::decodeEvents() const
{
    // The whole file, decoded as an eager load decodes it.
    auto archive = std::exchange(m_archive, nullptr);
    // Kept to compare date pointers below: a date replaced through setDate() no longer matches and
    // is left alone.
    auto first = std::exchange(m_firstEvent, nullptr);
    if (auto whole = objectCast<MonitoringSession>(
            KeyedUnarchiver::unarchive(std::move(archive), KeyedUnarchiver::Decoding::Eager)
                .valueOr(nullptr))) {
        // Only the events and the reason are taken over, so a comment or flag set since the lazy
        // read survives.
        m_events = std::move(whole->m_events);
        m_unreadableEvents = whole->m_unreadableEvents;
    } else {
        m_unreadableEvents = someEventsUnreadable;
    }
    // The session is dated by its first event's own date, as when it is
    // decoded eagerly.
    if (first && m_date == first->date() && !m_events.empty() && m_events.front())
        m_date = m_events.front()->date();
}

void MonitoringSession::setEvents(EventList events)
{
    m_unreadableEvents = {};
    // A pending archive would otherwise be decoded by the next events() call and overwrite the new
    // list.
    m_archive.reset();
    m_firstEvent.reset();
    m_events = std::move(events);
}

void MonitoringSession::addEvent(std::shared_ptr<QVLEvent> event)
{
    if (!event)
        return;
    // Called for its effect: pending events must be decoded before the append, or later decoding
    // would replace the list and lose the new event.
    events();
    m_events.push_back(std::move(event));
    m_modified = true;
    _update();
}

void MonitoringSession::setComment(std::shared_ptr<String> comment)
{
    m_comment = std::move(comment);
    m_modified = true;
}

void MonitoringSession::_update()
{
    if (m_events.empty())
        return;
    update(*m_events.front(), *m_events.back());
}

// Events at 10:00:00 and 11:30:00 give a duration of 5400 seconds. When the first event has no
// date, the session's date becomes null and the summary keeps its previous text.
void MonitoringSession::update(QVLEvent const& firstEvent, QVLEvent const& lastEvent)
{
    auto const& first = firstEvent.date();
    auto const& last = lastEvent.date();
    // Events read from a damaged file may lack a date; they give no duration.
    setDuration(first && last ? last->timeIntervalSinceDate(*first) : 0.0);
    m_date = first;
    if (!m_date)
        return;
    auto duration = durationText(m_duration);
    auto time = m_date->descriptionWithCalendarFormat("%H:%M:%S");
    auto day = m_date->descriptionWithCalendarFormat("%a, %e %B %Y");
    m_summary = String::create(formatString(localized("Session started %@ at %@, monitoring for %@ h"),
        { std::string_view(day), std::string_view(time), std::string_view(duration) }));
}

std::string MonitoringSession::notASession(Error const& error)
{
    return "not a monitoring session: " + error.textWithoutFile();
}

std::string_view MonitoringSession::statusImageName() const
{
    return m_active ? "active" : "inactive";
}

void MonitoringSession::encodeWithCoder(KeyedArchiver& coder) const
{
    // Goes through events(), not m_events, so that a lazily decoded session is written with its
    // whole list.
    coder.encodeArray(events(), "events");
    coder.encodeObject(m_comment.get(), "comment");
}

// The copier checks files against this shape to decide whether their bytes can be copied
// unchanged, so a change to the keys or values encoded above needs the same change here.
ArchiveShape const& monitoringSessionArchiveShape()
{
    // Events write their date, battery readings their details too.
    static constexpr ArchiveShape::Member eventMembers[] = {
        { "date", ArchiveShape::Value::CalendarDate },
    };
    static constexpr ArchiveShape::Member readingMembers[] = {
        { "date", ArchiveShape::Value::CalendarDate },
        { "details", ArchiveShape::Value::Dictionary },
    };
    static ArchiveShape const reading { &BatteryEvent::staticClassInfo(), readingMembers };
    static ArchiveShape const sleep { &SleepEvent::staticClassInfo(), eventMembers };
    static ArchiveShape const wakeUp { &WakeUpEvent::staticClassInfo(), eventMembers };
    static ArchiveShape const event { &QVLEvent::staticClassInfo(), eventMembers };
    static ArchiveShape const* const events[] = { &reading, &sleep, &wakeUp, &event };
    static ArchiveShape::Member const sessionMembers[] = {
        { "events", ArchiveShape::Value::ObjectList, events },
        { "comment", ArchiveShape::Value::StringOrNothing },
    };
    static ArchiveShape const session { &MonitoringSession::staticClassInfo(), sessionMembers };
    return session;
}

std::optional<MonitoringSession::Start> MonitoringSession::start() const
{
    // While the bytes are pending, the retained first event answers, so comparing sessions does
    // not force a full decode.
    auto const& firstEvent = m_archive ? m_firstEvent : (m_events.empty() ? nullptr : m_events.front());
    if (!firstEvent || !firstEvent->date())
        return std::nullopt;
    auto const& first = *firstEvent;
    return Start { &first.classInfo(), first.date()->timeIntervalSinceReferenceDate() };
}

bool MonitoringSession::isSameSession(MonitoringSession const& other) const
{
    // Events are only ever added, so a session keeps its first event for
    // good; two sessions do not start with one event at the same instant.
    auto mine = start();
    // Tests mine first because two empty optionals compare equal; sessions without a dated first
    // event must not count as the same.
    return mine && mine == other.start();
}

} // namespace Model
