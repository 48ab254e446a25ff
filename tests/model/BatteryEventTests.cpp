/*
 * Builds battery events from small dictionaries and checks how the accessors read them: which key
 * wins, which one is the fallback, and what stands for a missing value. eventWith turns literal
 * pairs into the dictionary, and the tests compare accessors with the expected figures. The event
 * holds the caller's dictionary rather than a copy, so later changes show through it.
 */
#include <gtest/gtest.h>
#include <model/BatteryEvent.h>
#include <model/Constants.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <variant>

using namespace Base;
using namespace Model;

namespace {

using Value = std::variant<int64_t, bool, std::string>;

// Turns each pair into the object its variant holds: a Number for an integer, a boolean Number for
// a bool. The last branch needs no check, as only the string is left by then.
std::shared_ptr<BatteryEvent> eventWith(std::initializer_list<std::pair<std::string_view, Value>> entries)
{
    auto details = Dictionary::create();
    for (auto const& [key, value] : entries) {
        if (auto const* integer = std::get_if<int64_t>(&value))
            details->setObject(Number::create(*integer), key);
        else if (auto const* boolean = std::get_if<bool>(&value))
            details->setObject(Number::createBoolean(*boolean), key);
        else
            details->setObject(String::create(std::get<std::string>(value)), key);
    }
    return BatteryEvent::batteryEventWithDetails(details, 0, CalendarDate::now());
}

} // namespace

TEST(BatteryEvent, EmptyDetailsReadNotAvailable)
{
    auto event = eventWith({});
    // Integer readings report a missing value as -1, the flags as false and the times as -1.0.
    for (int32_t value : { event->capacity(), event->maxCapacity(), event->designCapacity(),
             event->absoluteMaxCapacity(), event->amperage(), event->voltage(), event->cycleCount() })
        EXPECT_EQ(value, -1);
    EXPECT_FALSE(event->isCharging());
    EXPECT_FALSE(event->isPlugged());
    EXPECT_FALSE(event->isInstalled());
    EXPECT_EQ(event->timeToEmpty(), -1.0);
    EXPECT_EQ(event->timeToFullCharge(), -1.0);
    EXPECT_EQ(event->charge(), -1) << "no capacity to divide by";
    EXPECT_EQ(BatteryEvent(nullptr, 0, nullptr).voltage(), -1) << "no dictionary at all";
}

TEST(BatteryEvent, ChargePrefersPercentThenComputesFloor)
{
    struct Case {
        std::shared_ptr<BatteryEvent> event;
        int32_t charge;
    };
    // A percent in "Current Capacity" is taken as it stands, even 120; in the first row it beats
    // the 50 that 1 of 2 would give. Otherwise the charge is Current * 100 / Capacity rounded
    // down: 200000 / 4400 is 45.45, so 45, and -100 / 3 is -33.3, so -34 where integer division
    // would give -33. 2000000000 * 100 is beyond int32_t and gives -1.
    Case const cases[] = {
        { eventWith(
              { { "Current Capacity", int64_t(57) }, { "Current", int64_t(1) }, { "Capacity", int64_t(2) } }),
            57 },
        { eventWith({ { "Current Capacity", int64_t(120) } }), 120 },
        { eventWith({ { "Current", int64_t(2000) }, { "Capacity", int64_t(4400) } }), 45 },
        // Only the key without a space: not the charge's key, so it falls back.
        { eventWith({ { "CurrentCapacity", int64_t(57) }, { "Current", int64_t(1000) },
              { "Capacity", int64_t(4000) } }),
            25 },
        { eventWith({ { "Current", int64_t(2000) }, { "Capacity", int64_t(0) } }), -1 },
        { eventWith({ { "Current", int64_t(2000) } }), -1 },
        { eventWith({ { "Current", int64_t(2000000000) }, { "Capacity", int64_t(1) } }), -1 },
        { eventWith({ { "Current", int64_t(-1) }, { "Capacity", int64_t(3) } }), -34 },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].event->charge(), cases[i].charge) << "case " << i;
}

TEST(BatteryEvent, PresentPrimaryKeyAlwaysWins)
{
    // Flags 2 alone would mean charging, but the false under the primary key is present and so
    // decides.
    auto notCharging = eventWith({ { "Is Charging", false }, { "Flags", int64_t(2) } });
    EXPECT_FALSE(notCharging->isCharging());

    // The flags are bits: 1 is plugged, 2 charging, 4 installed. So 3 sets the first two and
    // leaves installed off.
    auto flagsOnly = eventWith({ { "Flags", int64_t(3) } });
    EXPECT_TRUE(flagsOnly->isPlugged());
    EXPECT_TRUE(flagsOnly->isCharging());
    EXPECT_FALSE(flagsOnly->isInstalled());
    auto installedOnly = eventWith({ { "Flags", int64_t(4) } });
    EXPECT_TRUE(installedOnly->isInstalled());
    EXPECT_FALSE(installedOnly->isPlugged());
    EXPECT_FALSE(installedOnly->isCharging());

    // Only the exact text "AC Power" means plugged, case included. Another string is still a
    // present key, so the plugged bit in Flags is not consulted.
    for (auto const* state : { "Battery Power", "AC", "ac power", "" })
        EXPECT_FALSE(
            eventWith({ { "Power Source State", std::string(state) }, { "Flags", int64_t(1) } })->isPlugged())
            << state;
    EXPECT_TRUE(eventWith({ { "Power Source State", std::string("AC Power") } })->isPlugged());
    EXPECT_FALSE(eventWith({ { "Is Present", int64_t(0) }, { "Flags", int64_t(4) } })->isInstalled());

    // Both accessors look for DesignCapacity first and AbsoluteMaxCapacity second, so they agree
    // on 4600 here and on 4400 when only the second key exists.
    auto both = eventWith({ { "DesignCapacity", int64_t(4600) }, { "AbsoluteMaxCapacity", int64_t(4400) } });
    EXPECT_EQ(both->designCapacity(), 4600);
    EXPECT_EQ(both->absoluteMaxCapacity(), 4600);
    auto fallback = eventWith({ { "AbsoluteMaxCapacity", int64_t(4400) } });
    EXPECT_EQ(fallback->designCapacity(), 4400);
    EXPECT_EQ(fallback->absoluteMaxCapacity(), 4400);
    // The capacity comes from "CurrentCapacity" without a space, then from "Current"; the spaced
    // key belongs to the charge.
    EXPECT_EQ(
        eventWith({ { "CurrentCapacity", int64_t(3000) }, { "Current", int64_t(2000) } })->capacity(), 3000);
    EXPECT_EQ(eventWith({ { "Current", int64_t(2000) } })->capacity(), 2000);
}

TEST(BatteryEvent, TimeEstimatesInSeconds)
{
    struct Case {
        int64_t minutes;
        double seconds;
    };
    // Minutes from zero up are multiplied by 60, so 65535 gives 3932100. Negative values are
    // passed on unscaled: -5 stays -5.0, not -300.
    Case const cases[] = { { 15, 900.0 }, { 0, 0.0 }, { -1, -1.0 }, { -5, -5.0 }, { 65535, 3932100.0 },
        // Beyond what a 32-bit product holds.
        { 40000000, 2400000000.0 } };
    for (auto const& testCase : cases) {
        auto event = eventWith(
            { { "Time to Empty", testCase.minutes }, { "Time to Full Charge", testCase.minutes } });
        EXPECT_EQ(event->timeToEmpty(), testCase.seconds) << testCase.minutes;
        EXPECT_EQ(event->timeToFullCharge(), testCase.seconds) << testCase.minutes;
    }
}

TEST(BatteryEvent, DescriptionWithAndWithoutTranslation)
{
    auto event = eventWith({ { "Current Capacity", int64_t(87) }, { "Amperage", int64_t(-1250) },
        { "Power Source State", std::string("AC Power") }, { "Is Charging", false } });
    EXPECT_EQ(event->description(), "Charge: 87%, amperage: -1250, plugged: yes, charging: no");
    Localization::useLanguage("de", QUORVEL_TEST_LOCALE_DIR);
    // The same event now answers in German, so the text is built on each call in the language then
    // set.
    EXPECT_EQ(event->description(), "Ladung: 87%, Strom: -1250, am Netz: ja, lädt: nein");
    // The language is shared by the whole process; left on German, it would break later tests that
    // compare English text.
    Localization::useLanguage("");
}

TEST(BatteryEvent, KeepsTheDictionaryItWasGiven)
{
    auto details = Dictionary::create();
    auto date = CalendarDate::now();
    auto event = BatteryEvent::batteryEventWithDetails(details, 3, date);
    // These compare shared pointers, so the very same objects must come back, not equal ones.
    EXPECT_EQ(event->details(), details);
    EXPECT_EQ(event->date(), date);
    EXPECT_EQ(event->index(), 3);
    EXPECT_EQ(event->type(), "QVLBatteryEventType");
    // Values are read afresh on every call.
    details->setObject(Number::create(int64_t(12000)), kQVLVoltageKey);
    EXPECT_EQ(event->voltage(), 12000);
}
