#include <gtest/gtest.h>
#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <model/SleepEvent.h>
#include <platform/base/Array.h>
#include <platform/base/Dictionary.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>
#include <platform/base/Number.h>
#include <platform/base/ValueTransformer.h>

namespace {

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
    void SetUp() override
    {
        ValueTransformer::setValueTransformer(
            std::make_shared<FunctionValueTransformer>([this](auto const& value) {
                handed.push_back(std::dynamic_pointer_cast<Number>(value)->longLongValue());
                return String::create("<" + value->description() + ">");
            }),
            "SecondsToMinutesCompactTransformer");
    }
    void TearDown() override
    {
        ValueTransformer::setValueTransformer(nullptr, "SecondsToMinutesCompactTransformer");
    }

    std::vector<int64_t> handed;
};

} // namespace

TEST_F(TransformerTest, NewSessionThenFirstEvents)
{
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
    EXPECT_EQ(session->date(), first->date()) << "the first event's own date object";
    EXPECT_EQ(session->duration(), 0);
    EXPECT_TRUE(session->isModified());
    session->addEvent(eventAt(10, 15, 30));
    EXPECT_EQ(session->duration(), 930.0);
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
    MonitoringSession forward({ early, late });
    EXPECT_EQ(handed.back(), 59);
    MonitoringSession backward({ late, early });
    EXPECT_NEAR(backward.duration(), -59.9, 1e-9);
    EXPECT_EQ(handed.back(), -59);
    ASSERT_TRUE(backward.summary());
}

TEST(MonitoringSession, SummaryWithoutTransformerShowsHoursAndMinutes)
{
    MonitoringSession session({ eventAt(9, 5, 0, 3), eventAt(10, 20, 59, 3) });
    EXPECT_EQ(
        session.summary()->text(), "Session started Sun, 3 June 2007 at 09:05:00, monitoring for 1:15 h");
}

TEST(MonitoringSession, ListsAreCopiedAndDerivedValuesWaitForAddEvent)
{
    MonitoringSession empty(MonitoringSession::EventList {});
    EXPECT_FALSE(empty.date()) << "no events, no date";

    MonitoringSession session({ eventAt(10, 0, 0) });
    auto originalDate = session.date();
    MonitoringSession::EventList replacement { eventAt(11, 0, 0), eventAt(11, 30, 0) };
    session.setEvents(replacement);
    replacement.push_back(eventAt(12, 0, 0));
    EXPECT_EQ(session.events().size(), 2u);
    EXPECT_EQ(session.date(), originalDate);
    EXPECT_EQ(session.duration(), 0);
    EXPECT_FALSE(session.isModified());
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
    EXPECT_EQ(decoded->date(), decoded->events()[0]->date());
    EXPECT_EQ(decoded->summary()->text(), session->summary()->text());

    // Without events the moment of making is not stored.
    auto fresh = MonitoringSession::session();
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
public:
    static ClassInfo const& staticClassInfo()
    {
        static ClassInfo const info { "MonitoringSession", &Object::staticClassInfo() };
        return info;
    }
    ClassInfo const& classInfo() const override { return staticClassInfo(); }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(events, "events");
        coder.encodeObject(comment, "comment");
    }

    std::shared_ptr<Object> events;
    std::shared_ptr<Object> comment;
};

std::shared_ptr<Array> arrayOf(std::vector<std::shared_ptr<Object>> objects)
{
    return Array::create(std::move(objects), Mutability::Mutable);
}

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
        SessionLike written;
        written.events = entry.events;
        written.comment = entry.comment;
        auto bytes = std::make_shared<std::vector<uint8_t> const>(
            KeyedArchiver::archivedDataWithRootObject(&written));
        auto eager = objectCast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(*bytes));
        auto lazy = objectCast<MonitoringSession>(
            KeyedUnarchiver::unarchiveObjectWithArchive(bytes, KeyedUnarchiver::Decoding::Lazy));
        ASSERT_TRUE(eager);
        ASSERT_TRUE(lazy);

        // Before the events are asked for.
        EXPECT_EQ(dateText(lazy->date()), dateText(eager->date()));
        EXPECT_EQ(lazy->duration(), eager->duration());
        EXPECT_EQ(
            lazy->summary() ? lazy->summary()->text() : "", eager->summary() ? eager->summary()->text() : "");
        EXPECT_EQ(
            lazy->comment() ? lazy->comment()->text() : "", eager->comment() ? eager->comment()->text() : "");
        EXPECT_EQ(lazy->start(), eager->start());
        EXPECT_TRUE(lazy->isSameSession(*eager) || !eager->start());
        EXPECT_FALSE(lazy->isModified());

        // After: the same events, written back to the same bytes.
        ASSERT_EQ(lazy->events().size(), eager->events().size());
        EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(lazy.get()),
            KeyedArchiver::archivedDataWithRootObject(eager.get()));
        if (!lazy->events().empty())
            EXPECT_EQ(lazy->date(), lazy->events().front()->date()) << "dated by its first event's own date";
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
        KeyedUnarchiver::unarchiveObjectWithArchive(bytes, KeyedUnarchiver::Decoding::Lazy));
    ASSERT_TRUE(added);
    added->addEvent(eventAt(11, 0, 0));
    ASSERT_EQ(added->events().size(), 3u);
    EXPECT_EQ(added->duration(), 3600);
    EXPECT_TRUE(added->isModified());

    auto replaced = objectCast<MonitoringSession>(
        KeyedUnarchiver::unarchiveObjectWithArchive(bytes, KeyedUnarchiver::Decoding::Lazy));
    ASSERT_TRUE(replaced);
    replaced->setEvents({ eventAt(12, 0, 0) });
    ASSERT_EQ(replaced->events().size(), 1u);
    EXPECT_EQ(replaced->start()->time, eventAt(12, 0, 0)->date()->timeIntervalSinceReferenceDate());
}
