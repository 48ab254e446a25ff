/*
 * Exercises a session's derived values (date, duration, summary), its lazy and eager decoding, and
 * the check that an archive would be rewritten unchanged. The helpers build events at fixed times
 * in June 2007, so expected texts and durations can be written as literals. The later tests set
 * two routes to one answer against each other: lazy against eager decoding, and the shape check on
 * raw bytes against decoding and archiving again. A small writer class supplies contents such as
 * text among the events. The summary's transformer is registered by name outside the session, so
 * the fixture that installs it also removes it.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <model/SleepEvent.h>
#include <model/internal/MonitoringSessionShape.h>
#include <platform/base/Array.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/ValueTransformer.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;
using namespace Model;

namespace {

// A sleep event serves as the plain dated event. Year, month and zone are fixed because the
// summary texts below spell out the weekday and the local time; the default day, 12 June 2007, is
// a Tuesday.
std::shared_ptr<QVLEvent> eventAt(int hour, int minute, int second, int day = 12)
{
    auto event = std::make_shared<SleepEvent>();
    event->setDate(
        CalendarDate::fromComponents(2007, 6, day, hour, minute, second, TimeZone::named("Europe/Berlin")));
    return event;
}

// Records what the summary's transformer was handed.
class TransformerTest : public ::testing::Test {
protected:
    // Summaries find the transformer by this name. The angle brackets in its result show that the
    // text really passed through it: 930 comes out as <930>.
    void SetUp() override
    {
        ValueTransformer::setValueTransformer(
            std::make_shared<FunctionValueTransformer>([this](auto const& value) {
                // The list keeps whole seconds, so a fraction in the number handed over would not
                // show here.
                handed.push_back(std::dynamic_pointer_cast<Number>(value)->longLongValue());
                return String::create("<" + value->description() + ">");
            }),
            "SecondsToMinutesCompactTransformer");
    }
    // The lambda holds this fixture's pointer, so leaving it registered would let a later summary
    // write into a destroyed vector. The test below that expects hours and minutes also relies on
    // no transformer being set under this name.
    void TearDown() override
    {
        ValueTransformer::setValueTransformer(nullptr, "SecondsToMinutesCompactTransformer");
    }

    // Seconds handed over, oldest first. The newest entry belongs to the summary derived last.
    std::vector<int64_t> handed;
};

} // namespace

TEST_F(TransformerTest, NewSessionThenFirstEvents)
{
    // Taken before the session is made, so the session's own date can be equal or later but not
    // earlier.
    auto before = CalendarDate::now()->timeIntervalSinceReferenceDate();
    auto session = MonitoringSession::session();
    EXPECT_TRUE(session->events().empty());
    ASSERT_TRUE(session->date());
    EXPECT_GE(session->date()->timeIntervalSinceReferenceDate(), before);
    EXPECT_EQ(session->duration(), 0);
    EXPECT_FALSE(session->summary());
    EXPECT_FALSE(session->isActive());
    EXPECT_FALSE(session->isModified());

    auto first = eventAt(10, 0, 0);
    session->addEvent(first);
    // Comparing shared pointers compares addresses, so a copy of the date with the same time would
    // fail here.
    EXPECT_EQ(session->date(), first->date()) << "the first event's own date object";
    EXPECT_EQ(session->duration(), 0);
    EXPECT_TRUE(session->isModified());
    session->addEvent(eventAt(10, 15, 30));
    EXPECT_EQ(session->duration(), 930.0);
    // One entry for each addEvent: 0 for a single event, then 15 min 30 s = 930. Making the empty
    // session added none, in line with its missing summary.
    EXPECT_EQ(handed, (std::vector<int64_t> { 0, 930 }));
    EXPECT_EQ(
        session->summary()->text(), "Session started Tue, 12 June 2007 at 10:00:00, monitoring for <930> h");
}

TEST_F(TransformerTest, DurationIsTruncatedAndMayBeNegative)
{
    auto late = std::make_shared<SleepEvent>();
    late->setDate(std::make_shared<CalendarDate>(1000.0 + 59.9, TimeZone::gmt()));
    auto early = std::make_shared<SleepEvent>();
    early->setDate(std::make_shared<CalendarDate>(1000.0, TimeZone::gmt()));
    // Constructing from a list derives the values at once, so an entry is recorded without any
    // addEvent.
    MonitoringSession forward({ early, late });
    EXPECT_EQ(handed.back(), 59);
    // Duration is the last event in the list minus the first, not the latest minus the earliest.
    // Listing the later event first therefore gives a negative value, and a summary is still made.
    MonitoringSession backward({ late, early });
    EXPECT_NEAR(backward.duration(), -59.9, 1e-9);
    EXPECT_EQ(handed.back(), -59);
    ASSERT_TRUE(backward.summary());
}

// Uses no fixture, so the built-in format applies. From 9:05:00 to 10:20:59 is 75 minutes and 59
// seconds, shown as 1:15: the leftover seconds are dropped, not rounded up to 1:16.
TEST(MonitoringSession, SummaryWithoutTransformerShowsHoursAndMinutes)
{
    MonitoringSession session({ eventAt(9, 5, 0, 3), eventAt(10, 20, 59, 3) });
    EXPECT_EQ(
        session.summary()->text(), "Session started Sun, 3 June 2007 at 09:05:00, monitoring for 1:15 h");
}

TEST(MonitoringSession, ListsAreCopiedAndDerivedValuesWaitForAddEvent)
{
    // An empty list leaves the date null, unlike MonitoringSession::session(), which starts out
    // with the current time.
    MonitoringSession empty(MonitoringSession::EventList {});
    EXPECT_FALSE(empty.date()) << "no events, no date";

    MonitoringSession session({ eventAt(10, 0, 0) });
    auto originalDate = session.date();
    MonitoringSession::EventList replacement { eventAt(11, 0, 0), eventAt(11, 30, 0) };
    session.setEvents(replacement);
    // Grows the caller's list after it was handed over. The session must still count two events,
    // which shows that it holds its own list.
    replacement.push_back(eventAt(12, 0, 0));
    EXPECT_EQ(session.events().size(), 2u);
    // The events now run from 11:00 to 11:30, yet date and duration still describe the single
    // 10:00 event: setEvents neither derives them again nor marks the session modified.
    EXPECT_EQ(session.date(), originalDate);
    EXPECT_EQ(session.duration(), 0);
    EXPECT_FALSE(session.isModified());
    // addEvent derives from the whole list, not just from the new event: 11:00 to 12:00 is 3600
    // seconds, and the date moves to the 11:00 event's.
    session.addEvent(eventAt(12, 0, 0));
    EXPECT_EQ(session.duration(), 3600);
    EXPECT_EQ(session.date(), session.events().front()->date());

    MonitoringSession commented;
    commented.setComment(commented.comment());
    EXPECT_TRUE(commented.isModified()) << "setting the same comment still marks it";
}

TEST(MonitoringSession, ReadBackIsInactiveUnmodifiedAndDerivedAgain)
{
    auto details = Dictionary::create();
    details->setObject(Number::create(int64_t(50)), "Current Capacity");
    auto session = MonitoringSession::session();
    session->addEvent(BatteryEvent::batteryEventWithDetails(details, 0, eventAt(10, 0, 0)->date()));
    session->addEvent(eventAt(10, 15, 30));
    session->setComment(String::create("Train ride"));
    // Set so that the false expected after decoding shows the active state is not carried through
    // the archive.
    session->setActive(true);
    auto bytes = KeyedArchiver::archivedDataWithRootObject(session.get());
    auto decoded
        = std::dynamic_pointer_cast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->events().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<BatteryEvent>(decoded->events()[0])->charge(), 50);
    EXPECT_EQ(decoded->comment()->text(), "Train ride");
    EXPECT_FALSE(decoded->isActive());
    EXPECT_FALSE(decoded->isModified());
    EXPECT_EQ(decoded->duration(), 930);
    // The decoded date is the first decoded event's own object, so date and events cannot drift
    // apart after reading.
    EXPECT_EQ(decoded->date(), decoded->events()[0]->date());
    EXPECT_EQ(decoded->summary()->text(), session->summary()->text());

    // Without events the moment of making is not stored.
    auto fresh = MonitoringSession::session();
    // This session has a date, the time it was made, but no event to derive it from again.
    // Decoding therefore yields no date instead of a made-up one.
    auto freshBytes = KeyedArchiver::archivedDataWithRootObject(fresh.get());
    auto freshDecoded
        = std::dynamic_pointer_cast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(freshBytes));
    ASSERT_TRUE(freshDecoded);
    EXPECT_FALSE(freshDecoded->date());
    EXPECT_FALSE(freshDecoded->comment());
}

namespace {

// Writes a session's two keys with whatever objects a test gives, so that
// files another writer (or a damaged disk) might hold can be made.
class SessionLike final : public Object {
    QUORVEL_CLASS(SessionLike, Object)

public:
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        // These two keys are all that is written. Date, duration and summary are absent, so a
        // decoded session has to work them out from the events.
        coder.encodeObject(events, "events");
        coder.encodeObject(comment, "comment");
    }

    std::shared_ptr<Object> events;
    std::shared_ptr<Object> comment;
};

// Registers the class under the session's archive name, which is why decoding its archive yields a
// real MonitoringSession and not a SessionLike.
QUORVEL_DEFINE_CLASS(SessionLike, "MonitoringSession", Never)

// The archive of a session-like object with these events and comment.
std::vector<uint8_t> archivedSessionLike(std::shared_ptr<Object> events, std::shared_ptr<Object> comment)
{
    SessionLike written;
    written.events = std::move(events);
    written.comment = std::move(comment);
    return KeyedArchiver::archivedDataWithRootObject(&written);
}

// The list is mutable because the archive shape accepts only that kind for the events: the same
// sort of list made immutable is among the cases left to decoding further down.
std::shared_ptr<Array> arrayOf(std::vector<std::shared_ptr<Object>> objects)
{
    return Array::create(std::move(objects), Mutability::Mutable);
}

// Lets dates from two separate decodings be compared by text, since their objects differ, and
// makes two missing dates compare equal.
std::string dateText(std::shared_ptr<CalendarDate> const& date)
{
    return date ? date->description() : "(none)";
}

} // namespace

// A session decoded lazily answers everything as the eagerly decoded one
// does, before and after its events are asked for, whatever the file holds
// where the events should be.
TEST(MonitoringSession, LazyDecodingAnswersAsEagerDecoding)
{
    auto first = eventAt(10, 0, 0);
    auto middle = eventAt(10, 5, 0);
    auto last = eventAt(11, 30, 15);
    auto text = String::create("Train ride");
    auto list = arrayOf({ first, middle, last });
    auto dictionary = Dictionary::create();
    dictionary->setObject(first, "first");

    struct Case {
        char const* name;
        std::shared_ptr<Object> events;
        std::shared_ptr<Object> comment;
    };
    // The lazy session has to find the first and last event without decoding them all, so the
    // cases vary what stands at the ends of the list. Text and numbers around the events must be
    // passed over, and a list that ends with its first event must give a duration of 0. The
    // remaining cases put the wrong kind of object under a key, or nothing at all.
    Case const cases[] = {
        { "three events and a comment", list, text },
        { "one event", arrayOf({ middle }), nullptr },
        { "no events", arrayOf({}), text },
        { "no events key", nullptr, text },
        { "other objects around the events", arrayOf({ text, first, Number::create(5), last, text }),
            nullptr },
        { "only other objects", arrayOf({ text, Number::create(5) }), nullptr },
        { "the first event again at the end", arrayOf({ first, middle, first }), nullptr },
        { "a dictionary where the events should be", dictionary, text },
        { "a text where the events should be", text, nullptr },
        { "the comment is the event list", list, list },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Shared ownership lets the bytes outlive the unarchive call, as a lazy session still
        // needs them when its events are asked for.
        auto bytes
            = std::make_shared<std::vector<uint8_t> const>(archivedSessionLike(entry.events, entry.comment));
        auto eager = objectCast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(*bytes));
        // A failed unarchiving becomes null here and is then caught by the assertion below.
        auto lazy = objectCast<MonitoringSession>(
            KeyedUnarchiver::unarchive(bytes, KeyedUnarchiver::Decoding::Lazy).valueOr(nullptr));
        ASSERT_TRUE(eager);
        ASSERT_TRUE(lazy);

        // Before the events are asked for.
        EXPECT_EQ(dateText(lazy->date()), dateText(eager->date()));
        EXPECT_EQ(lazy->duration(), eager->duration());
        EXPECT_EQ(
            lazy->summary() ? lazy->summary()->text() : "", eager->summary() ? eager->summary()->text() : "");
        EXPECT_EQ(
            lazy->comment() ? lazy->comment()->text() : "", eager->comment() ? eager->comment()->text() : "");
        // Up to this point nothing may call events() on the lazy session, because that would
        // decode the list and the comparisons would no longer test the lazy answers.
        EXPECT_EQ(lazy->start(), eager->start());
        // Without a start there is nothing to match sessions by, so those cases pass whichever way
        // isSameSession answers.
        EXPECT_TRUE(lazy->isSameSession(*eager) || !eager->start());
        EXPECT_FALSE(lazy->isModified());

        // After: the same events, written back to the same bytes.
        ASSERT_EQ(lazy->events().size(), eager->events().size());
        // Equal bytes cover what the accessors do not show, such as objects shared between events,
        // and prove that both routes kept and dropped the same entries.
        EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(lazy.get()),
            KeyedArchiver::archivedDataWithRootObject(eager.get()));
        // Once the events exist, the date must be the first event's object itself and no longer
        // one made separately beforehand.
        if (!lazy->events().empty()) {
            EXPECT_EQ(lazy->date(), lazy->events().front()->date()) << "dated by its first event's own date";
        }
        EXPECT_EQ(dateText(lazy->date()), dateText(eager->date()));
    }
}

TEST(MonitoringSession, LazySessionDecodesItsEventsBeforeChangingThem)
{
    auto session = MonitoringSession::session();
    session->addEvent(eventAt(10, 0, 0));
    session->addEvent(eventAt(10, 30, 0));
    auto bytes = std::make_shared<std::vector<uint8_t> const>(
        KeyedArchiver::archivedDataWithRootObject(session.get()));

    auto added = objectCast<MonitoringSession>(
        KeyedUnarchiver::unarchive(bytes, KeyedUnarchiver::Decoding::Lazy).valueOr(nullptr));
    ASSERT_TRUE(added);
    // The first call on this lazy session is a change, with no events() before it. The two stored
    // events must be brought in first; otherwise the list would hold one event and the duration
    // would be 0 instead of 10:00 to 11:00 = 3600.
    added->addEvent(eventAt(11, 0, 0));
    ASSERT_EQ(added->events().size(), 3u);
    EXPECT_EQ(added->duration(), 3600);
    EXPECT_TRUE(added->isModified());

    auto replaced = objectCast<MonitoringSession>(
        KeyedUnarchiver::unarchive(bytes, KeyedUnarchiver::Decoding::Lazy).valueOr(nullptr));
    ASSERT_TRUE(replaced);
    // Replacing the list must also discard the events still waiting to be decoded. If they were
    // read afterwards, they would overwrite the new list or add to it.
    replaced->setEvents({ eventAt(12, 0, 0) });
    ASSERT_EQ(replaced->events().size(), 1u);
    // start() gives the new first event's time straight away, without an addEvent in between.
    EXPECT_EQ(replaced->start()->time, eventAt(12, 0, 0)->date()->timeIntervalSinceReferenceDate());
}

namespace {

// The same minute in another zone is the same wall clock time but a different instant, so both the
// time and the zone differ in the archive.
std::shared_ptr<CalendarDate> dateAt(int minute, char const* zone = "Europe/Berlin")
{
    return CalendarDate::fromComponents(2007, 6, 12, 10, minute, 0, TimeZone::named(zone));
}

std::shared_ptr<Dictionary> detailsOf(std::vector<std::pair<std::string, std::shared_ptr<Object>>> entries)
{
    auto details = Dictionary::create();
    for (auto& [key, value] : entries)
        details->setObject(std::move(value), key);
    return details;
}

std::shared_ptr<BatteryEvent> readingAt(
    int minute, std::shared_ptr<Dictionary> details, char const* zone = "Europe/Berlin")
{
    return std::make_shared<BatteryEvent>(std::move(details), 0, dateAt(minute, zone));
}

std::shared_ptr<MonitoringSession> sessionOf(
    MonitoringSession::EventList events, std::shared_ptr<String> comment = nullptr)
{
    auto session = std::make_shared<MonitoringSession>(std::move(events));
    if (comment)
        session->setComment(std::move(comment));
    return session;
}

// Judges the raw bytes by the session shape. True is a promise that decoding and archiving would
// give the same bytes; false promises nothing and only means that the file has to be decoded to
// find out.
bool rewritesUnchanged(std::vector<uint8_t> const& bytes)
{
    return KeyedArchiver::rewritesUnchanged(bytes, monitoringSessionArchiveShape());
}

// What decoding and archiving again gives back: what a rewrite that finds a
// file unchanged must agree with.
bool roundTripsUnchanged(std::vector<uint8_t> const& bytes)
{
    // Bytes that cannot be decoded count as changed, so the check may not accept them either.
    auto object = KeyedUnarchiver::unarchiveObjectWithData(bytes);
    return object && KeyedArchiver::archivedDataWithRootObject(object.get()) == bytes;
}

} // namespace

// Sessions as the store writes them are found unchanged without being
// decoded; whatever the shapes do not describe is left to decoding.
TEST(MonitoringSession, ArchiveShapeFindsSessionsAsTheStoreWritesThem)
{
    auto typical
        = detailsOf({ { "Current Capacity", Number::create(95) }, { "Voltage", Number::create(12300) },
            { "Amperage", Number::create(-1137) }, { "Is Charging", Number::createBoolean(false) },
            { "Temperature", Number::create(30.25) }, { "Serial", String::create("B0123") } });
    // Integers around the widths they are stored in: 255 is the last to fit one byte, 256 needs
    // two, and 2^32 is the first beyond four. NaN is unequal to itself and -0.0 equals 0.0, so
    // comparing values instead of bits would misjudge both.
    auto edges = detailsOf({ { "smallest", Number::create(std::numeric_limits<int64_t>::min()) },
        { "largest", Number::create(std::numeric_limits<int64_t>::max()) }, { "byte", Number::create(255) },
        { "two bytes", Number::create(256) }, { "four bytes", Number::create(int64_t(1) << 32) },
        { "not a number", Number::create(std::nan("")) }, { "negative zero", Number::create(-0.0) },
        { "infinite", Number::create(std::numeric_limits<double>::infinity()) },
        { "true", Number::createBoolean(true) }, { "empty", String::create("") },
        { "Kapazität ☕", String::create("voll ✓") } });
    // The same object goes into a session twice below, so its archive holds one reading that is
    // referred to from two places.
    auto shared = readingAt(1, typical);
    auto sleep = std::make_shared<SleepEvent>();
    sleep->setDate(dateAt(2));
    // Readings of a value each: beyond 255 objects a file's references take
    // two bytes, beyond 65,535 four.
    auto readings = [](int count) {
        MonitoringSession::EventList events;
        for (int i = 0; i < count; ++i)
            events.push_back(readingAt(i % 60, detailsOf({ { "Current Capacity", Number::create(i) } })));
        return sessionOf(std::move(events));
    };

    struct Case {
        char const* name;
        std::shared_ptr<MonitoringSession> session;
    };
    Case const cases[] = {
        { "readings and a comment",
            sessionOf({ readingAt(0, typical), readingAt(1, typical) }, String::create("Train")) },
        { "values at the edges of their encodings",
            sessionOf({ readingAt(0, edges), readingAt(1, typical) }) },
        { "a comment beyond ASCII",
            sessionOf({ readingAt(0, typical) }, String::create("Zugfahrt nach Köln ☕")) },
        { "no events", sessionOf({}) },
        { "readings in two zones",
            sessionOf({ readingAt(0, typical), readingAt(1, typical, "America/New_York"),
                readingAt(2, typical) }) },
        { "one reading twice, two sharing their details",
            sessionOf({ shared, readingAt(3, typical), shared, readingAt(4, edges) }) },
        { "a reading without details", sessionOf({ readingAt(0, detailsOf({})) }) },
        { "sleep and a plain event among readings",
            sessionOf({ readingAt(0, typical), sleep, eventAt(10, 3, 0), readingAt(4, typical) }) },
        { "references of two bytes", readings(300) },
        { "references of four bytes", readings(17000) },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto bytes = KeyedArchiver::archivedDataWithRootObject(entry.session.get());
        EXPECT_TRUE(rewritesUnchanged(bytes));
        // Accepting is right only if decoding agrees, so each case is checked by both routes.
        EXPECT_TRUE(roundTripsUnchanged(bytes));
    }

    // Left to decoding: what decoding would change (a date that is not a
    // finite time reads as none), and what the shapes do not describe.
    struct Other {
        char const* name;
        std::shared_ptr<Object> events;
        std::shared_ptr<Object> comment;
    };
    auto nested = detailsOf({ { "Battery", typical } });
    auto undated = readingAt(0, typical);
    undated->setDate(std::make_shared<CalendarDate>(std::nan(""), TimeZone::named("Europe/Berlin")));
    auto endless = readingAt(0, typical);
    endless->setDate(std::make_shared<CalendarDate>(
        std::numeric_limits<double>::infinity(), TimeZone::named("Europe/Berlin")));
    auto withoutDate = readingAt(0, typical);
    withoutDate->setDate(nullptr);
    // Being refused does not mean that decoding would change the file; that is shown only for the
    // NaN date at the end. The reading without details has a null dictionary here, unlike the
    // empty one accepted above.
    Other const others[] = {
        { "a date that is not a number", arrayOf({ readingAt(1, typical), undated }), nullptr },
        { "a date at infinity", arrayOf({ endless }), nullptr },
        { "a reading without a date", arrayOf({ withoutDate }), nullptr },
        { "a reading without details", arrayOf({ std::make_shared<BatteryEvent>(nullptr, 0, dateAt(0)) }),
            nullptr },
        { "details holding a date", arrayOf({ readingAt(0, detailsOf({ { "when", dateAt(5) } })) }),
            nullptr },
        { "details holding a dictionary", arrayOf({ readingAt(0, nested) }), nullptr },
        { "details holding a list", arrayOf({ readingAt(0, detailsOf({ { "list", arrayOf({}) } })) }),
            nullptr },
        { "an immutable list of events", Array::create({ readingAt(0, typical) }, Mutability::Immutable),
            nullptr },
        { "a number for a comment", arrayOf({ readingAt(0, typical) }), Number::create(5) },
        { "a text among the events", arrayOf({ readingAt(0, typical), String::create("x") }), nullptr },
        { "a dictionary for the events", typical, nullptr },
    };
    for (auto const& entry : others) {
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(rewritesUnchanged(archivedSessionLike(entry.events, entry.comment)));
    }
    auto undatedBytes = KeyedArchiver::archivedDataWithRootObject(sessionOf({ undated }).get());
    EXPECT_FALSE(roundTripsUnchanged(undatedBytes)) << "decoding drops a date that is not a number";
}

// Whatever a damaged file holds, a rewrite never finds a file unchanged that
// decoding and archiving it would change.
TEST(MonitoringSession, ArchiveShapeIsNeverWrongAboutAFile)
{
    auto details = detailsOf({ { "Current Capacity", Number::create(95) },
        { "Amperage", Number::create(-1137) }, { "Is Charging", Number::createBoolean(true) },
        { "Temperature", Number::create(30.25) }, { "Name", String::create("B0123") } });
    // Has the same keys and kinds of value as the first dictionary but other numbers, so a damaged
    // reference can land on a plausible neighbour and still change the meaning.
    auto later = detailsOf({ { "Current Capacity", Number::create(94) },
        { "Amperage", Number::create(-1137) }, { "Is Charging", Number::createBoolean(false) },
        { "Temperature", Number::create(30.5) }, { "Name", String::create("B0123") } });
    auto shared = readingAt(1, later);
    auto sleep = std::make_shared<SleepEvent>();
    sleep->setDate(dateAt(2, "America/New_York"));
    auto session = sessionOf(
        { readingAt(0, details), shared, sleep, shared, readingAt(3, later) }, String::create("Köln"));
    auto bytes = KeyedArchiver::archivedDataWithRootObject(session.get());
    // If the intact file were refused, the refusals below would prove nothing.
    ASSERT_TRUE(rewritesUnchanged(bytes));

    // Each bit flipped, and each byte moved by a few: a reference then names
    // a neighbour, which is mostly an object of the same kind (the next key,
    // the next reading's date).
    size_t accepted = 0;
    size_t tried = 0;
    // Damages a fresh copy each time, so one byte differs from the intact file. A refusal needs no
    // further check, as it only costs a decoding; an acceptance must be confirmed by the full
    // round trip.
    auto try_ = [&](size_t at, uint8_t value) {
        auto damaged = bytes;
        damaged[at] = value;
        ++tried;
        if (!rewritesUnchanged(damaged))
            return;
        ++accepted;
        EXPECT_TRUE(roundTripsUnchanged(damaged)) << "byte " << at << " made " << int(value);
    };
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit)
            try_(at, uint8_t(bytes[at] ^ (1 << bit)));
        // The sum wraps within a byte, so 255 + 1 becomes 0 and 0 - 1 becomes 255. Some values
        // repeat a bit flip, as 4 + 1 and 4 with its lowest bit flipped are both 5, which merely
        // tries them twice.
        for (int by : { -4, -3, -2, -1, 1, 2, 3, 4 })
            try_(at, uint8_t(bytes[at] + by));
    }
    // Some changes leave a file the store would write as it is (another
    // number, another letter); those are found unchanged.
    EXPECT_GT(accepted, 0u);
    // Together the two bounds rule out a check that refuses everything and one that accepts
    // everything.
    EXPECT_LT(accepted, tried);
}
