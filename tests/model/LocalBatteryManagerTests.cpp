/*
 * Drives LocalBatteryManager against simulated hardware and checks the events it records and the
 * notifications it posts. Supplies are added before the manager is made, because its constructor
 * takes the first reading. Later changes reach it through uevents while it monitors, through a
 * poll timer on the manual clock, and through sleep and wake signals from a mock logind or the
 * workspace center. Waiting for uevents and signals takes real time in waitFor() or settle(),
 * whereas timers are moved on with runFor().
 */
#include "../support/LogindMock.h"
#include "../support/PowerSupplyTestbed.h"
#include "tests/support/TemporaryFolder.h"
#include <atomic>
#include <model/LocalBatteryManager.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/Number.h>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>
#include <platform/base/UserDefaults.h>
#include <platform/hw/SleepWakeMonitor.h>
#include <thread>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

// Managers on umockdev testbeds, their timers on a manual clock, and every
// "BatteryPropertiesChanged" notification recorded.
class LocalBatteryManagerTest : public PowerSupplyTestbed {
protected:
    // The base class comes first, since the rest builds on its testbed. Installed batteries, user
    // defaults, the run loop's clock and the log sink outlive a single test, so they are put into
    // a known state before a manager can read them. The observer names no sender, so posts from
    // whichever manager a test makes are recorded.
    void SetUp() override
    {
        PowerSupplyTestbed::SetUp();
        LocalBatteryManager::resetInstalledBatteriesForTesting();
        RunLoop::current().setClock(clock);
        UserDefaults::standardUserDefaults().removeObjectForKey("QVLProbeInterval");
        UserDefaults::standardUserDefaults().removeObjectForKey("QVLStartMonitoringAtLaunch");
        NotificationCenter::defaultCenter().addObserver(this, "BatteryPropertiesChanged", nullptr,
            [this](Notification const& notification) { posted.push_back(notification); });
        SystemLog::setSink([this](std::string_view line) { logged.emplace_back(line); });
    }
    // The sink and the observer capture this, so both are taken away before the fixture goes; a
    // later log line or post would otherwise reach a destroyed object. The base class, set up
    // first, is torn down last.
    void TearDown() override
    {
        SystemLog::setSink(nullptr);
        NotificationCenter::defaultCenter().removeObserver(this);
        RunLoop::current().setClock(nullptr);
        PowerSupplyTestbed::TearDown();
    }

    // The value is the number of seconds between polls. Set it before making the manager, or post
    // "QVLProbeIntervalChanged" afterwards so that a living manager takes it up.
    void setProbeInterval(int64_t seconds)
    {
        UserDefaults::standardUserDefaults().setObject(Number::create(seconds), "QVLProbeInterval");
    }

    // Handles the testbed's uevents until the condition holds (or a while passes).
    template<typename Condition> bool waitFor(Condition condition)
    {
        // At most 400 rounds of 5 ms, about two seconds of real time besides the handlers' own.
        // The condition is tested before each round, so one that already holds returns without
        // running the loop.
        for (int i = 0; i < 400 && !condition(); ++i) {
            RunLoop::current().runPending();
            g_usleep(5000);
        }
        return condition();
    }

    // Gives late or duplicate deliveries a chance to show.
    void settle()
    {
        // Waits out 40 rounds of 5 ms, about 0.2 seconds, because the absence of an event offers
        // no condition to wait for.
        for (int i = 0; i < 40; ++i) {
            RunLoop::current().runPending();
            g_usleep(5000);
        }
    }

    // Looks at the first session alone. The constructor's reading is included, so a new manager
    // gives 1.
    size_t eventCount(LocalBatteryManager const& manager) const
    {
        return manager.sessions()[0]->events().size();
    }

    // Shared with the run loop in SetUp(), which lets a test pass ten minutes of polling without
    // waiting for them.
    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>(100) };
    // In order of arrival. Tests clear it after making a manager to leave out the post for the
    // first reading.
    std::vector<Notification> posted;
    // Lines keep their trailing newline, which an expected text must therefore contain.
    std::vector<std::string> logged;
};

} // namespace

// The figures follow from 20 Wh left, 10 W drawn and 12 V: 20 / 12 gives 1666 mAh, 10 / 12 gives
// 833 mA, negative while discharging, and 1666 of 5000 is 33 percent, with fractions cut off. 20
// Wh at 10 W last two hours, hence 7200 seconds.
TEST_F(LocalBatteryManagerTest, FirstReadingReachesTheRecordAndIsAnnounced)
{
    addSupply("AC", mains(false));
    addSupply("BAT0", energyBattery());
    LocalBatteryManager manager(0);
    auto const& battery = *manager.battery();
    EXPECT_EQ(battery.charge(), 33);
    EXPECT_EQ(battery.voltage(), 12000);
    EXPECT_EQ(battery.amperage(), -833);
    EXPECT_EQ(battery.capacity(), 1666);
    EXPECT_EQ(battery.maxCapacity(), 5000);
    EXPECT_EQ(battery.cycleCount(), 42);
    EXPECT_EQ(battery.timeToEmpty(), 7200) << "the first reading carries the estimates: 20 Wh at 10 W";
    EXPECT_EQ(battery.timeToFullCharge(), -1);
    EXPECT_FALSE(battery.isPlugged());
    EXPECT_TRUE(battery.isInstalled());
    // On battery power the battery's own timer runs and the manager's poll timer does not; on
    // mains power it is the other way round.
    EXPECT_TRUE(battery.hasBatteryTimer());
    EXPECT_EQ(eventCount(manager), 1u);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].object, &manager);
    // The notification carries the recorded event itself, the same object and not an equal one.
    EXPECT_EQ(posted[0].userInfo, manager.sessions()[0]->events()[0]);
    EXPECT_FALSE(manager.hasPollTimer());
    EXPECT_EQ(manager.serviceUID(), battery.uniqueID());
    EXPECT_EQ(manager.name(),
        (std::vector<std::string> { ZRSystemInformation::computerName(), manager.machineType() }));
    EXPECT_EQ(LocalBatteryManager::installedBatteries(), 1);
}

// The supply states charge in microampere-hours and the accessors give milliampere-hours, so
// 4400000 reads back as 4400. No mains supply is added, which leaves the status "Charging" as the
// only sign of being plugged in.
TEST_F(LocalBatteryManagerTest, ChargeUnitsAndSmartBatteryFacts)
{
    auto attributes = chargeBattery("Charging");
    attributes.insert(attributes.end(),
        { { "manufacturer", "Maker" }, { "model_name", "Pack 1" }, { "serial_number", "S-1" },
            { "manufacture_year", "2006" }, { "manufacture_month", "2" }, { "manufacture_day", "3" },
            { "charge_full_design", "4400000" } });
    addSupply("BAT0", attributes);
    LocalBatteryManager manager(0);
    auto const& battery = *manager.battery();
    EXPECT_EQ(battery.charge(), 75) << "from the battery information alone, rounded down";
    EXPECT_EQ(battery.capacity(), 3000);
    EXPECT_EQ(battery.amperage(), 1500);
    EXPECT_TRUE(battery.isCharging());
    EXPECT_TRUE(battery.isPlugged()) << "charging implies plugged";
    EXPECT_EQ(battery.designCapacity(), 4400);
    EXPECT_EQ(battery.manufacturer()->text(), "Maker");
    EXPECT_EQ(battery.deviceName()->text(), "Pack 1");
    EXPECT_EQ(battery.manufactureDate()->yearOfCommonEra(), 2006);
    EXPECT_EQ(manager.serviceUID(), battery.uniqueID());
    // A battery that states its facts is identified by them; the machine's identifier is the one
    // used when there is no battery.
    EXPECT_NE(manager.serviceUID(), ZRSystemInformation::systemUniqueID());
}

// Changing an attribute tells nobody; the uevent is what makes the monitoring manager read again.
// 10 Wh of 60 is 16.7 percent, which the store rounds to 17, while a division that cuts off the
// fraction gives 16.
TEST_F(LocalBatteryManagerTest, ChangeGivesOneReadingAndOneNotification)
{
    addSupply("AC", mains(false));
    auto bat0 = addSupply("BAT0", energyBattery());
    LocalBatteryManager manager(0);
    manager.startMonitoring();
    // Starting twice must count as once: a second subscription would double the reading and the
    // notification for the single uevent below.
    manager.startMonitoring();
    posted.clear();
    set(bat0, { { "energy_now", "10000000" } });
    uevent(bat0);
    ASSERT_TRUE(waitFor([&] { return !posted.empty(); }));
    // The wait above ends at the first post, so a duplicate could still be on its way.
    settle();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(eventCount(manager), 2u);
    EXPECT_EQ(manager.battery()->charge(), 17) << "the store's percentage wins over the computed one";
    auto event = std::dynamic_pointer_cast<BatteryEvent>(posted[0].userInfo);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->details()->objectForKey<String>("Power Source State")->text(), "Battery Power")
        << "the store's state is merged into the reading";
    // One stop has to suffice although monitoring was started twice.
    manager.stopMonitoring();
    uevent(bat0);
    settle();
    EXPECT_EQ(posted.size(), 1u) << "no readings after monitoring stopped";
}

TEST_F(LocalBatteryManagerTest, PluggingSwitchesBetweenPollTimerAndBatteryTimer)
{
    // Set before the manager exists, since its constructor already starts the poll timer on mains
    // power.
    setProbeInterval(30);
    auto ac = addSupply("AC", mains(true));
    addSupply("BAT0", energyBattery("Charging"));
    LocalBatteryManager manager(0);
    EXPECT_TRUE(manager.battery()->isPlugged());
    EXPECT_TRUE(manager.hasPollTimer()) << "made on mains power: polling starts with the first reading";
    EXPECT_FALSE(manager.battery()->hasBatteryTimer());
    // Polls at 30, 60 and 90 seconds add three readings to the first one, hence four.
    RunLoop::current().runFor(90);
    EXPECT_EQ(eventCount(manager), 4u) << "a reading every 30 seconds";

    manager.startMonitoring();
    set(ac, { { "online", "0" } });
    // The status changes before the uevent goes out, so the reading it causes finds both supplies
    // in agreement.
    for (auto& path : { std::string("/sys/class/power_supply/BAT0") })
        set(path, { { "status", "Discharging" } });
    uevent(ac);
    ASSERT_TRUE(waitFor([&] { return !manager.battery()->isPlugged(); }));
    EXPECT_FALSE(manager.hasPollTimer());
    EXPECT_TRUE(manager.battery()->hasBatteryTimer());
    // The uevent has added readings of its own, so polling is measured from the count taken here.
    auto count = eventCount(manager);
    RunLoop::current().runFor(120);
    EXPECT_EQ(eventCount(manager), count) << "no polling on battery power";
    EXPECT_EQ(manager.battery()->timeOnBattery(), 120);

    set(ac, { { "online", "1" } });
    // BAT0 still says "Discharging" at this point; the mains supply's online value alone makes the
    // battery count as plugged in.
    uevent(ac);
    ASSERT_TRUE(waitFor([&] { return manager.battery()->isPlugged(); }));
    EXPECT_TRUE(manager.hasPollTimer());
    EXPECT_FALSE(manager.battery()->hasBatteryTimer());
    manager.stopMonitoring();
    EXPECT_FALSE(manager.hasPollTimer());
}

// An interval of zero means no poll timer at all, so 600 seconds pass without a new reading. After
// the change to 60, another 120 seconds bring two, which makes three events in all.
TEST_F(LocalBatteryManagerTest, ProbeIntervalZeroOrChanged)
{
    setProbeInterval(0);
    addSupply("AC", mains(true));
    addSupply("BAT0", energyBattery("Charging"));
    LocalBatteryManager manager(0);
    EXPECT_FALSE(manager.hasPollTimer());
    RunLoop::current().runFor(600);
    EXPECT_EQ(eventCount(manager), 1u);

    setProbeInterval(60);
    // Monitoring is not started in this test, so the manager has to listen for this post from the
    // time it is made.
    NotificationCenter::defaultCenter().post("QVLProbeIntervalChanged", nullptr);
    EXPECT_TRUE(manager.hasPollTimer()) << "takes effect at once, monitoring or not";
    RunLoop::current().runFor(120);
    EXPECT_EQ(eventCount(manager), 3u);
}

// A display of the charge polls on battery power too: many drivers announce
// no change of charge, so without polling it would show the first reading
// for as long as the machine runs on battery.
TEST_F(LocalBatteryManagerTest, PollingOnBatteryReadsAChargeNoEventAnnounced)
{
    setProbeInterval(30);
    auto ac = addSupply("AC", mains(false));
    auto bat0 = addSupply("BAT0", energyBattery());
    LocalBatteryManager manager(0);
    EXPECT_FALSE(manager.hasPollTimer()) << "on battery, not asked to poll";
    // Starts the timer at once, without waiting for a supply to change. On battery power the timer
    // depends on this switch; on mains power it runs without it.
    manager.setPollsOnBattery(true);
    EXPECT_TRUE(manager.hasPollTimer());
    manager.startMonitoring();
    EXPECT_EQ(manager.battery()->charge(), 33);
    set(bat0, { { "energy_now", "12000000" } });
    // Exactly one poll falls into these 30 seconds. 12 Wh of 60 make 20 percent.
    RunLoop::current().runFor(30);
    EXPECT_EQ(manager.battery()->charge(), 20) << "read within one period, without a uevent";

    // Plugged in and out again, the timer keeps running.
    set(ac, { { "online", "1" } });
    set(bat0, { { "status", "Charging" } });
    // No uevent is sent for this change or the next, so the poll alone has to notice that mains
    // power came and went.
    RunLoop::current().runFor(30);
    ASSERT_TRUE(manager.battery()->isPlugged());
    set(ac, { { "online", "0" } });
    set(bat0, { { "status", "Discharging" }, { "energy_now", "6000000" } });
    RunLoop::current().runFor(30);
    EXPECT_FALSE(manager.battery()->isPlugged());
    EXPECT_EQ(manager.battery()->charge(), 10);
    EXPECT_TRUE(manager.hasPollTimer()) << "still polling on battery";

    manager.setPollsOnBattery(false);
    EXPECT_FALSE(manager.hasPollTimer()) << "on battery and no longer asked to";
    manager.stopMonitoring();
}

TEST_F(LocalBatteryManagerTest, TwoBatteriesAreNumberedAndEachHasItsOwnFacts)
{
    // Takes the attributes by value and returns the extended copy, so each battery gets its own
    // serial number and design capacity.
    auto withFacts = [](Attributes attributes, char const* serial, char const* design) {
        attributes.insert(attributes.end(),
            { { "manufacturer", "Cells" }, { "model_name", "Pack" }, { "serial_number", serial },
                { "manufacture_year", "2020" }, { "manufacture_month", "5" }, { "manufacture_day", "6" },
                { "charge_full_design", design } });
        return attributes;
    };
    addSupply("BAT0", withFacts(energyBattery(), "A-1", "5200000"));
    addSupply("BAT1", withFacts(chargeBattery(), "B-2", "4400000"));
    EXPECT_EQ(LocalBatteryManager::installedBatteries(), 2);
    // The constructor counts batteries from zero and the name shows them from one. With a single
    // battery the name has no such suffix.
    LocalBatteryManager first(0);
    LocalBatteryManager second(1);
    auto name = ZRSystemInformation::computerName();
    EXPECT_EQ(first.name()[0], name + " (1)");
    EXPECT_EQ(second.name()[0], name + " (2)");
    EXPECT_EQ(first.battery()->serial()->text(), "A-1");
    EXPECT_EQ(second.battery()->serial()->text(), "B-2");
    EXPECT_EQ(first.battery()->designCapacity(), 5200);
    EXPECT_EQ(second.battery()->designCapacity(), 4400);
    EXPECT_NE(first.serviceUID(), second.serviceUID()) << "each battery names its own folder";
    // The readings carry the design capacity, which CSV lines export as
    // "Original Capacity".
    auto reading = std::dynamic_pointer_cast<BatteryEvent>(second.sessions()[0]->events()[0]);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->designCapacity(), 4400);
    // The three columns are maximum capacity, design capacity and cycle count. The commas around
    // them keep the match from starting or ending inside another number.
    EXPECT_NE(reading->CSVLineUsingSeparator(",").find(",4000,4400,7,"), std::string::npos)
        << reading->CSVLineUsingSeparator(",");
    EXPECT_EQ(first.battery()->cycleCount(), 42);
    EXPECT_EQ(second.battery()->cycleCount(), 7);
    // A std::string can hold a zero byte that goes unseen when printed, so the machine type is
    // searched for one.
    EXPECT_EQ(second.name()[1].find('\0'), std::string::npos);
}

TEST_F(LocalBatteryManagerTest, LongMachineTypesLoseNoMoreThanTheirLengthCharacter)
{
    // A model name of 128 bytes or more has a length character of two bytes.
    std::string model(150, 'X');
    // Attributes are pairs of name and value ended by a null pointer; the property list is empty.
    // The device is added before the manager is made, which takes its machine type from the
    // product name.
    gchar* dmiAttributes[] = { const_cast<gchar*>("product_name"), model.data(), nullptr };
    gchar* properties[] = { nullptr };
    // The call returns the new device's path in memory the caller owns, so it is freed at once.
    g_free(umockdev_testbed_add_devicev(testbed, "dmi", "id", nullptr, dmiAttributes, properties));
    addSupply("BAT0", energyBattery());
    LocalBatteryManager manager(0);
    EXPECT_EQ(manager.machineType(), model);
    EXPECT_EQ(manager.name()[1], model);
}

TEST_F(LocalBatteryManagerTest, WithoutPowerSuppliesTheCountIsZeroAndSaidOnce)
{
    // Serves as the root under which supplies are looked for, which takes those of the testbed out
    // of sight. Declared before the manager, the folder is destroyed after it.
    TemporaryFolder folder;
    ::setenv("QUORVEL_ROOT", folder.path().c_str(), 1);
    EXPECT_EQ(LocalBatteryManager::installedBatteries(), 0);
    // The second call must give zero again without adding a second line to the log.
    EXPECT_EQ(LocalBatteryManager::installedBatteries(), 0);
    EXPECT_EQ(logged,
        std::vector<std::string> {
            "Failed to obtain battery info. Are you sure that this computer has a battery?\n" });
    // Without a battery the manager still records one event, but its details are null, and the
    // identifier falls back to the machine's.
    LocalBatteryManager manager(0);
    ASSERT_EQ(eventCount(manager), 1u);
    EXPECT_FALSE(std::dynamic_pointer_cast<BatteryEvent>(manager.sessions()[0]->events()[0])->details());
    EXPECT_EQ(manager.serviceUID(), ZRSystemInformation::systemUniqueID());
    ::unsetenv("QUORVEL_ROOT");
}

TEST_F(LocalBatteryManagerTest, SleepAndWakeAreRecordedEvenWithoutLogging)
{
    LogindMock logind;
    ASSERT_TRUE(logind.isReady());
    // Ends a subscription left from an earlier test, so that the manager below starts one that
    // reaches this mock.
    SleepWakeMonitor::stop();
    addSupply("BAT0", energyBattery());
    LocalBatteryManager manager(0);
    RunLoop::current().runPending();
    manager.setLogging(false);
    posted.clear();

    // A shutdown signal must leave no event: were it recorded, the count of three below would be
    // four.
    ASSERT_TRUE(logind.emit("PrepareForShutdown", true));
    ASSERT_TRUE(logind.emit("PrepareForSleep", true));
    ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
    // logind sends PrepareForSleep with true before sleeping and with false after waking.
    ASSERT_TRUE(logind.emit("PrepareForSleep", false));
    ASSERT_TRUE(waitFor([&] { return posted.size() == 2; }));
    auto const& events = manager.sessions()[0]->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SleepEvent>(events[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<WakeUpEvent>(events[2]));
    EXPECT_EQ(posted[0].userInfo, events[1]);
    EXPECT_EQ(posted[1].object, &manager);
    // Ends the subscription while the mock still exists.
    SleepWakeMonitor::stop();
}

// A manager read once and let go neither records sleep and wake nor starts
// the subscription that reports them.
TEST_F(LocalBatteryManagerTest, AManagerForOneReadingLeavesSleepAndWakeAlone)
{
    LogindMock logind;
    ASSERT_TRUE(logind.isReady());
    SleepWakeMonitor::stop();
    addSupply("BAT0", energyBattery());
    // This use still takes the first reading in the constructor, which is the one event expected
    // below.
    LocalBatteryManager manager(0, LocalBatteryManager::Use::OneReading);
    RunLoop::current().runPending();
    posted.clear();
    ASSERT_TRUE(logind.emit("PrepareForSleep", true));
    // Nothing is meant to arrive, so the test gives a stray signal time to show before it looks.
    settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(manager.sessions()[0]->events().size(), 1u) << "the reading only";
    SleepWakeMonitor::stop();
}

// The workspace posts sleep and wake on the main thread. A manager that
// another thread makes and releases (as the migration agent's worker does)
// does not observe them, so no handler can run on a manager its own thread
// is using or destroying: the storm of posts below meets managers being
// made and released, which the sanitizers watch.
TEST_F(LocalBatteryManagerTest, ManagersOfOtherThreadsDoNotObserveSleepAndWake)
{
    // The worker's managers post their readings from its thread, and the fixture's observer would
    // then append to posted there without a lock.
    NotificationCenter::defaultCenter().removeObserver(this);
    addSupply("BAT0", energyBattery());
    auto& workspace = NotificationCenter::workspaceCenter();
    auto sleep = std::string(SleepWakeMonitor::willSleepNotification);

    std::shared_ptr<LocalBatteryManager> kept;
    // join() completes the hand-over of kept before the main thread posts and reads the events.
    std::thread([&] { kept = std::make_shared<LocalBatteryManager>(0); }).join();
    workspace.post(sleep, nullptr);
    EXPECT_EQ(eventCount(*kept), 1u) << "the first reading only";
    // Released on another thread as well, so the destructor also runs away from the main thread.
    std::thread([&] { kept.reset(); }).join();

    // Atomic because the main thread reads it while the worker is still running.
    std::atomic<bool> finished { false };
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            auto manager = std::make_shared<LocalBatteryManager>(0);
            manager->probeBattery();
        }
        finished = true;
    });
    size_t posts = 0;
    // Testing posts too ensures at least one round even if the worker is through with its 100
    // managers first.
    while (!finished || posts == 0) {
        workspace.post(sleep, nullptr);
        workspace.post(std::string(SleepWakeMonitor::didWakeNotification), nullptr);
        ++posts;
    }
    worker.join();
    EXPECT_GT(posts, 0u);

    // The counterpart to kept: made on the main thread, this manager turns the same post into a
    // second event.
    LocalBatteryManager own(0);
    workspace.post(sleep, nullptr);
    ASSERT_EQ(eventCount(own), 2u) << "a manager of the main thread still records sleep";
    EXPECT_TRUE(std::dynamic_pointer_cast<SleepEvent>(own.sessions()[0]->events()[1]));
    SleepWakeMonitor::stop();
}
