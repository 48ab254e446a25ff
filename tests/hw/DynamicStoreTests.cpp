/*
 * Fakes power supplies and their kernel events with umockdev and checks which keys a DynamicStore
 * hands to its callback, on which thread, and when it falls silent. A test sends an event with
 * uevent(), then runs the run loop through deliver(), where the callback records the keys and
 * stops the loop. The recorded lists are then compared whole, so an extra, missing or split
 * callback fails. Where a store should stay silent, something else has to stop the loop: a later
 * event of the second battery, or a second "witness" store. Otherwise the test would wait out
 * deliveryBound.
 */
#include "../support/PowerSupplyTestbed.h"
#include <filesystem>
#include <future>
#include <platform/base/RunLoop.h>
#include <platform/base/String.h>
#include <platform/hw/DynamicStore.h>
#include <set>
#include <thread>

using namespace Base;
using namespace HW;

namespace {

using Keys = std::vector<std::string>;

// The index is the battery's place among those present, not the number in its device name: once
// BAT0 is gone, key(0) stands for the next battery.
std::string key(int32_t index)
{
    return PowerSources::stateKeyForBattery(index);
}

// The sockets this process has open, each as "socket:[inode]".
std::set<std::string> openSockets()
{
    std::set<std::string> sockets;
    // The iteration itself holds a descriptor open on the folder, but that link does not start
    // with "socket:" and so drops out below.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The overload with an error code is used because a descriptor listed a moment ago may be
        // closed by now; such an entry is skipped instead of throwing.
        auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with("socket:"))
            sockets.insert(target);
    }
    return sockets;
}

// An upper bound for a delivery that never comes, so that a broken store
// fails the test instead of hanging it; delivery itself takes microseconds.
constexpr double deliveryBound = 5;

class DynamicStoreTest : public PowerSupplyTestbed {
protected:
    void SetUp() override
    {
        PowerSupplyTestbed::SetUp();
        // The charger starts offline and the supplies exist before a test makes its store, so the
        // index of BAT0 is 0, that of BAT1 is 1, and both run on battery.
        ac = addSupply("AC", mains(false));
        battery0 = addSupply("BAT0", chargeBattery());
        battery1 = addSupply("BAT1", energyBattery());
    }

    // A store on this thread's run loop that records each callback and
    // stops the loop.
    std::unique_ptr<DynamicStore> recordingStore(
        std::vector<Keys>& calls, Keys const& keys, Keys const& patterns)
    {
        // The callback keeps a reference to calls, so the caller's vector must outlive the store.
        // The tests declare the vector first, which destroys it last.
        auto store = DynamicStore::create("test", [&calls](DynamicStore&, Keys const& changed) {
            calls.push_back(changed);
            // Stopping here lets deliver() return at the first callback instead of after
            // deliveryBound.
            RunLoop::current().stop();
        });
        // EXPECT with a plain return, because ASSERT_TRUE returns nothing and cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(store);
        if (!store)
            return nullptr;
        EXPECT_TRUE(store->setNotificationKeys(keys, patterns));
        store->addToCurrentRunLoop();
        return store;
    }

    // Runs the loop until a store stops it, then handles whatever else the
    // event made ready, so that a store that should stay silent had its
    // chance to speak.
    void deliver()
    {
        // Returns early when a callback calls stop(); with no callback it gives up after five
        // seconds and the caller's comparison fails.
        RunLoop::current().runFor(deliveryBound);
        RunLoop::current().runPending();
    }

    std::string ac;
    std::string battery0;
    std::string battery1;
};

} // namespace

TEST_F(DynamicStoreTest, EachEventNamesTheKeysItChanged)
{
    auto mouse = energyBattery();
    mouse.emplace_back("scope", "Device");
    auto peripheral = addSupply("hidpp_battery_0", mouse);
    std::vector<Keys> calls;
    // The pattern takes in any battery number, so a key named by mistake is delivered too and
    // spoils the comparison.
    auto store = recordingStore(calls, {}, { "State:/IOKit/PowerSources/InternalBattery-[0-9]+" });

    struct Step {
        char const* what;
        std::function<void()> event;
        Keys keys;
    };
    // The steps build on one another and cannot be reordered: the charger goes online, BAT2 makes
    // three batteries, and removing BAT0 leaves two. That removal names three keys, since indexes
    // 0 and 1 now mean other batteries and index 2 has vanished. The charger's own removal then
    // touches just the two that are left.
    Step const steps[] = {
        { "first battery", [&] { uevent(battery0); }, { key(0) } },
        { "second battery", [&] { uevent(battery1); }, { key(1) } },
        { "charger",
            [&] {
                set(ac, { { "online", "1" } });
                // The charger has no key of its own here; its event shows up as a change of both
                // batteries, whose state depends on it.
                uevent(ac);
            },
            { key(0), key(1) } },
        // Nothing for the mouse; the battery after it tells that the mouse's
        // event has been handled.
        { "peripheral, then first battery",
            [&] {
                uevent(peripheral);
                uevent(battery0);
            },
            { key(0) } },
        // umockdev sends the "add" event itself.
        { "battery added", [&] { addSupply("BAT2", chargeBattery()); }, { key(2) } },
        { "first battery removed, the others move up",
            [&] {
                // The event is sent while the device still exists, but it is handled in deliver(),
                // by which time the device is gone from the testbed.
                uevent(battery0, "remove");
                umockdev_testbed_remove_device(testbed, battery0.c_str());
            },
            { key(0), key(1), key(2) } },
        { "charger removed",
            [&] {
                uevent(ac, "remove");
                umockdev_testbed_remove_device(testbed, ac.c_str());
            },
            { key(0), key(1) } },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        calls.clear();
        step.event();
        deliver();
        // A list with a single element: one callback that carries all the keys of the step, not
        // one callback per key.
        EXPECT_EQ(calls, std::vector<Keys> { step.keys });
    }
}

TEST_F(DynamicStoreTest, OnlySupplyChangesReachTheCallback)
{
    // A device of another subsystem that bears the first battery's name, so
    // that an event of it that got through would name the first battery.
    auto hub = addDevice("usb", "usb1", {});
    auto namesake = addDevice("usb", "BAT0", {}, hub);
    std::vector<Keys> calls;
    // Both keys are watched, so an event that wrongly got through for either battery would be
    // recorded beside the expected one.
    auto store = recordingStore(calls, { key(0), key(1) }, {});

    struct Case {
        char const* what;
        std::string device;
        char const* action;
    };
    Case const cases[] = {
        { "another subsystem's change", namesake, "change" },
        { "another subsystem's addition", namesake, "add" },
        { "another subsystem's removal", namesake, "remove" },
        { "a driver bound", battery0, "bind" },
        { "a driver unbound", battery0, "unbind" },
        { "a move", battery0, "move" },
        { "online", battery0, "online" },
        { "offline", battery0, "offline" },
        { "an action the kernel does not send", battery0, "" },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.what);
        calls.clear();
        uevent(each.device, each.action);
        // The second battery's event tells that the one before was handled.
        uevent(battery1);
        deliver();
        // One callback for the second battery and none before it shows that the event under test
        // was handled and dropped.
        EXPECT_EQ(calls, std::vector<Keys> { { key(1) } });
    }
}

TEST_F(DynamicStoreTest, EveryEventOfABurstArrivesInOrder)
{
    // As many as the socket holds before anything reads it: umockdev sends
    // through a local socket, whose queue holds ten (the kernel's default
    // net.unix.max_dgram_qlen), and gives up on a full one.
    constexpr size_t burst = 10;
    std::vector<Keys> calls;
    // recordingStore() does not fit here, as it stops the loop at the first callback; this one
    // goes on until the whole burst has arrived.
    auto store = DynamicStore::create("burst", [&calls](DynamicStore&, Keys const& changed) {
        calls.push_back(changed);
        if (calls.size() == burst)
            RunLoop::current().stop();
    });
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setNotificationKeys({ key(0), key(1) }, {}));
    store->addToCurrentRunLoop();

    std::vector<Keys> expected;
    for (size_t event = 0; event < burst; ++event) {
        // Events 2, 5 and 8 come from the second battery, the others from the first. The
        // neighbours 0 and 1 are therefore alike, which shows up merging, while the uneven pattern
        // shows up a changed order.
        bool first = event % 3 != 2;
        uevent(first ? battery0 : battery1);
        expected.push_back({ key(first ? 0 : 1) });
    }
    deliver();
    EXPECT_EQ(calls, expected);
}

TEST_F(DynamicStoreTest, LeavingTheRunLoopClosesTheSocketAtOnce)
{
    struct Case {
        char const* what;
        bool destroy;
        bool fromCallback;
    };
    Case const cases[] = {
        { "removed", false, false },
        { "destroyed", true, false },
        { "removed by its callback", false, true },
        { "destroyed by its callback", true, true },
    };
    std::vector<Keys> witnessed;
    // Stays on the loop through all cases. The store under test does not stop the loop, so the
    // witness has to.
    auto witness = recordingStore(witnessed, { key(0) }, {});
    for (auto const& each : cases) {
        SCOPED_TRACE(each.what);
        // Taken before the store exists but with the witness's socket already in it.
        auto before = openSockets();
        std::vector<Keys> calls;
        std::unique_ptr<DynamicStore> store;
        // Takes store by reference because it is still empty here, and is called later either by
        // the test or from within the callback.
        auto leave = [&store, destroy = each.destroy] {
            if (destroy)
                store.reset();
            else
                store->removeFromRunLoop();
        };
        store = DynamicStore::create(
            "leaving", [&, fromCallback = each.fromCallback](DynamicStore&, Keys const& changed) {
                // Recorded before leaving, because leave() may destroy the store while its
                // callback is still running; nothing may be done with the store after that call.
                calls.push_back(changed);
                if (fromCallback)
                    leave();
            });
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->setNotificationKeys({ key(0) }, {}));
        store->addToCurrentRunLoop();
        // A store on the loop costs exactly one socket.
        EXPECT_EQ(openSockets().size(), before.size() + 1);

        if (each.fromCallback) {
            uevent(battery0);
            deliver();
            EXPECT_EQ(calls.size(), 1u);
        } else {
            leave();
        }
        // Compares the inodes and not just the number, so that closing the wrong socket, such as
        // the witness's, would be noticed.
        EXPECT_EQ(openSockets(), before);

        calls.clear();
        witnessed.clear();
        // A second event, after the store has left: the witness hears it and the store must not.
        uevent(battery0);
        deliver();
        EXPECT_EQ(witnessed.size(), 1u);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(DynamicStoreTest, OnlyWatchedKeysAreDelivered)
{
    struct Case {
        char const* what;
        Keys keys;
        Keys patterns;
        bool fromCharger;
        // The callbacks expected, in order. An empty list means no callback at all, not a callback
        // with no keys.
        std::vector<Keys> calls;
    };
    // The charger's event changes both keys and the first battery's changes key(0) alone. So a
    // store watching key(1) gets { key(1) } from the charger, with key(0) filtered out, and
    // nothing from the battery. With key(0) and ".*-1" both changes arrive together in one
    // callback.
    Case const cases[] = {
        { "a watched key", { key(1) }, {}, true, { { key(1) } } },
        { "an unwatched key", { key(1) }, {}, false, {} },
        { "a pattern for other keys", {}, { "State:/Network/.*" }, false, {} },
        { "a pattern matching only part of the key", {}, { "InternalBattery-0" }, false, {} },
        { "a pattern for one battery", {}, { ".*Battery-1" }, true, { { key(1) } } },
        { "keys and patterns together", { key(0) }, { ".*-1" }, true, { { key(0), key(1) } } },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<Keys> calls;
        std::vector<Keys> witnessed;
        auto store = recordingStore(calls, each.keys, each.patterns);
        // Watches everything, so it stops the loop even when the store under test has nothing to
        // report.
        auto witness = recordingStore(witnessed, {}, { ".*" });
        uevent(each.fromCharger ? ac : battery0);
        deliver();
        EXPECT_EQ(witnessed.size(), 1u);
        EXPECT_EQ(calls, each.calls);
    }
}

TEST_F(DynamicStoreTest, InvalidPatternChangesNothing)
{
    std::vector<Keys> calls;
    auto store = recordingStore(calls, { key(0) }, {});
    // The key and the first pattern are fine and "(" is not. Had they been taken over before the
    // refusal, the charger's event, which changes both batteries, would name key(1) below; the old
    // watch on key(0) has to stay whole.
    EXPECT_FALSE(store->setNotificationKeys({ key(1) }, { ".*", "(" }));
    uevent(ac);
    deliver();
    EXPECT_EQ(calls, std::vector<Keys> { { key(0) } });
}

TEST_F(DynamicStoreTest, RemovedOrDestroyedStoresStaySilent)
{
    std::vector<Keys> removedCalls;
    auto removed = recordingStore(removedCalls, { key(0) }, {});
    // Removed but kept alive, to be added again at the end.
    removed->removeFromRunLoop();

    std::vector<Keys> destroyedCalls;
    // Declared apart from its creation so that the callback can refer to it and destroy the store
    // from within.
    std::unique_ptr<DynamicStore> destroyed;
    destroyed = DynamicStore::create("destroyed", [&](DynamicStore&, Keys const& changed) {
        destroyedCalls.push_back(changed);
        destroyed.reset();
    });
    ASSERT_TRUE(destroyed->setNotificationKeys({ key(0) }, {}));
    destroyed->addToCurrentRunLoop();

    std::vector<Keys> witnessed;
    auto witness = recordingStore(witnessed, { key(0) }, {});
    // The first event makes the store destroy itself; the second must then reach the witness
    // alone.
    for (int event = 1; event <= 2; ++event) {
        uevent(battery0);
        deliver();
        EXPECT_EQ(witnessed.size(), size_t(event));
    }
    EXPECT_EQ(destroyedCalls.size(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(removedCalls.empty());

    // A store can return to the loop and still has its keys. It hears the next event once, and the
    // two it missed are not made up for.
    removed->addToCurrentRunLoop();
    uevent(battery0);
    deliver();
    EXPECT_EQ(removedCalls, std::vector<Keys> { { key(0) } });
}

TEST_F(DynamicStoreTest, DeliversOnTheThreadThatAddedIt)
{
    std::vector<Keys> calls;
    std::thread::id callbackThread;
    // Made here, added and destroyed on the worker, whose run loop alone
    // must hear the event.
    auto store = DynamicStore::create("worker", [&](DynamicStore&, Keys const& changed) {
        calls.push_back(changed);
        callbackThread = std::this_thread::get_id();
        RunLoop::current().stop();
    });
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setNotificationKeys({ key(1) }, {}));
    // Holds back the event until the store is on the worker's loop; sent earlier, it could be
    // missed.
    std::promise<void> added;
    // The lambda takes over the store and is mutable so that it can reset it on the worker.
    std::thread worker([&, store = std::move(store)]() mutable {
        store->addToCurrentRunLoop();
        added.set_value();
        RunLoop::current().runFor(deliveryBound);
        store.reset();
    });
    // Read before join(), after which the thread object no longer has an id.
    auto workerThread = worker.get_id();
    added.get_future().wait();
    uevent(battery1);
    // Gives this thread's loop its chance to deliver wrongly, which callbackThread would then
    // reveal.
    RunLoop::current().runPending();
    // The join also makes it sound to read calls and callbackThread here without a lock.
    worker.join();
    EXPECT_EQ(calls, std::vector<Keys> { { key(1) } });
    EXPECT_EQ(callbackThread, workerThread);
}

TEST_F(DynamicStoreTest, ValuesAreTheBatteriesStates)
{
    // Not added to a run loop: reading values does not need one.
    auto store = DynamicStore::create("values", [](DynamicStore&, Keys const&) {});
    ASSERT_TRUE(store);
    EXPECT_EQ(store->name(), "values");
    auto state = store->copyValue(key(1));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->objectForKey<String>("Name")->text(), "InternalBattery-1");
    EXPECT_EQ(state->objectForKey<String>("Power Source State")->text(), "Battery Power");
    // There are two batteries, so index 2 is the first without a value. A key from outside the
    // power sources gives null as well.
    EXPECT_EQ(store->copyValue(key(2)), nullptr);
    EXPECT_EQ(store->copyValue("State:/Network/Global/IPv4"), nullptr);
}
