/*
 * Feeds a battery manager fixed readings and checks where they end up: in the running session at
 * the front of the list, and only while logging is on. FixedManager passes events to the base's
 * _consumeBatteryEvent, whether they come from a probe or straight from a test. The tests also
 * follow how sessions are ordered and when monitoring is on.
 */
#include <gtest/gtest.h>
#include <model/BatteryManager.h>
#include <platform/base/Number.h>

using namespace Base;
using namespace Model;

namespace {

// A source whose every reading is a fixed event, so that the base's
// handling can be watched without hardware.
class FixedManager final : public BatteryManager {
public:
    // Each probe reports the number of probes so far as its "Current Capacity", starting at 1.
    void probeBattery() override
    {
        auto details = Dictionary::create();
        details->setObject(Number::create(int64_t(++readings)), "Current Capacity");
        consume(BatteryEvent::batteryEventWithDetails(details, 0, CalendarDate::now()));
    }
    void consume(std::shared_ptr<BatteryEvent> const& event) { _consumeBatteryEvent(event); }

    int readings { 0 };
};

// Makes a new event on each call, so that tests can tell two readings apart by pointer.
std::shared_ptr<BatteryEvent> reading()
{
    return BatteryEvent::batteryEventWithDetails(Dictionary::create(), 0, CalendarDate::now());
}

} // namespace

TEST(BatteryManager, NewManagerHasOneRunningSession)
{
    FixedManager manager;
    ASSERT_EQ(manager.sessions().size(), 1u);
    EXPECT_TRUE(manager.sessions()[0]->isActive());
    EXPECT_TRUE(manager.sessions()[0]->events().empty());
    EXPECT_TRUE(manager.isLogging());
    EXPECT_FALSE(manager.isMonitoring());
    EXPECT_EQ(manager.index(), 0);
    EXPECT_TRUE(manager.serviceUID().empty());
    EXPECT_TRUE(manager.battery());
    EXPECT_TRUE(BatteryManager().name().empty());
}

TEST(BatteryManager, EventsReachTheRunningSessionWhileLogging)
{
    FixedManager manager;
    manager.setLogging(false);
    // With logging off the event is dropped, not kept for later: the session stays empty and
    // unmodified.
    manager.consume(reading());
    EXPECT_TRUE(manager.sessions()[0]->events().empty());
    EXPECT_FALSE(manager.sessions()[0]->isModified());

    manager.setLogging(true);
    auto first = reading();
    auto second = reading();
    manager.consume(first);
    manager.consume(second);
    ASSERT_EQ(manager.sessions()[0]->events().size(), 2u);
    EXPECT_EQ(manager.sessions()[0]->events()[0], first);
    EXPECT_EQ(manager.sessions()[0]->events()[1], second);
    EXPECT_TRUE(manager.events().empty()) << "the manager's own list is not touched";
}

TEST(BatteryManager, NewSessionGoesFirstWithAFirstReading)
{
    FixedManager manager;
    auto former = manager.sessions()[0];
    // Starting a session retires the former one, takes a reading at once without waiting for a
    // timer, and turns monitoring on.
    manager.startNewSession();
    ASSERT_EQ(manager.sessions().size(), 2u);
    EXPECT_EQ(manager.sessions()[1], former);
    EXPECT_FALSE(former->isActive());
    EXPECT_TRUE(manager.sessions()[0]->isActive());
    ASSERT_EQ(manager.sessions()[0]->events().size(), 1u);
    EXPECT_TRUE(manager.isMonitoring());

    // Sessions added this way go behind the existing ones, so the running session keeps its place
    // at index 0.
    manager.appendSessions({ MonitoringSession::session(), MonitoringSession::session() });
    ASSERT_EQ(manager.sessions().size(), 4u);
    EXPECT_TRUE(manager.sessions()[0]->isActive());

    // Monitoring is already on, so both starts and the second stop are repeats that must be
    // harmless.
    manager.startMonitoring();
    manager.startMonitoring();
    EXPECT_TRUE(manager.isMonitoring());
    manager.stopMonitoring();
    manager.stopMonitoring();
    EXPECT_FALSE(manager.isMonitoring());
}
