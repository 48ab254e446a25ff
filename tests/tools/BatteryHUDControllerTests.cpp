#include <gtest/gtest.h>
#include <model/Battery.h>
#include <tools/hud/BatteryHUDController.h>
#include <tools/hud/LowBatteryWatch.h>

using namespace Gfx;
using namespace Model;

// The details line: each figure shown when known, left out when not.
TEST(BatteryHUDController, TheDetailsLineShowsWhatIsKnown)
{
    struct Case {
        int32_t voltage;
        int32_t amperage;
        int32_t maximum;
        int32_t design;
        int32_t cycles;
        char const* line;
    };
    Case const cases[] = {
        { 12000, -1500, 4500, 5000, 187, "18.0 W · health 90 % · 4500 mAh · 187 cycles" },
        { 11400, 2000, 4500, 5000, 1, "22.8 W · health 90 % · 4500 mAh · 1 cycle" },
        { 12000, -1, 4500, 0, 0, "4500 mAh · 0 cycles" },
        { 0, -1500, 0, 0, 42, "42 cycles" },
    };
    for (auto const& c : cases) {
        Battery battery(50, c.voltage, c.amperage, c.cycles, false, false);
        battery.setMaxCapacity(c.maximum);
        battery.setDesignCapacity(c.design);
        EXPECT_EQ(BatteryHUDController::detailsLine(battery), c.line);
    }
}

// The low-battery notice: the charge and the time left, and which battery
// where there are several.
TEST(BatteryHUDController, TheLowBatteryNoticeSaysTheChargeAndTheTimeLeft)
{
    struct Case {
        int32_t charge;
        double timeToEmpty;
        int32_t number;
        int32_t count;
        char const* body;
    };
    Case const cases[] = {
        { 8, 25 * 60, 0, 1, "8 %, 25 min remaining" },
        { 10, 61 * 60, 1, 2, "Battery 1: 10 %, 1 h 01 min remaining" },
        { 3, 0, 0, 2, "Battery 0: 3 %, time left not known yet" },
    };
    for (auto const& c : cases) {
        Battery battery(c.charge, 11400, -1500, 100, false, false);
        battery.setTimeToEmpty(c.timeToEmpty);
        EXPECT_EQ(BatteryHUDController::lowBatteryBody(battery, c.number, c.count), c.body);
    }
}

// The frame as the settings keep it, and back; text that is no frame, or a
// frame no window could have, reads as nothing.
TEST(BatteryHUDController, FramesAreWrittenAndReadAsTheSettingsKeepThem)
{
    Rect frame { 120, -40.5f, 300, 178 };
    EXPECT_EQ(BatteryHUDController::stringFromFrame(frame), "{{120, -40.5}, {300, 178}}");
    EXPECT_EQ(BatteryHUDController::frameFromString("{{120, -40.5}, {300, 178}}"), frame);
    EXPECT_EQ(BatteryHUDController::frameFromString(" {{1,2},{3,4}}"), Rect(1, 2, 3, 4));
    for (auto text : { "", "{{1, 2}, {3}}", "{{1, 2}, {0, 4}}", "{{1, 2}, {3, -4}}", "{{nan, 2}, {3, 4}}",
             "{{1, 2}, {3e30, 4}}", "{{1, 2}, {3, 4}", "1 2 3 4" })
        EXPECT_FALSE(BatteryHUDController::frameFromString(text)) << text;
}

// A saved frame is made to fit the limits and the screen it comes back on.
TEST(BatteryHUDController, ASavedFrameIsMadeToFit)
{
    Size minimum { 220, 148 };
    Size maximum { 480, 296 };
    Rect screen { 0, 0, 1024, 768 };
    struct Case {
        char const* what;
        Rect saved;
        Rect fitted;
    };
    Case const cases[] = {
        { "as it was", { 100, 200, 300, 178 }, { 100, 200, 300, 178 } },
        { "too small", { 100, 200, 10, 10 }, { 100, 200, 220, 148 } },
        { "too large", { 0, 0, 2000, 2000 }, { 0, 0, 480, 296 } },
        { "off to the right and above", { 5000, 3000, 300, 178 }, { 724, 590, 300, 178 } },
        { "off to the left and below", { -900, -900, 300, 178 }, { 0, 0, 300, 178 } },
        { "partly off", { 900, 700, 300, 178 }, { 724, 590, 300, 178 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(BatteryHUDController::clampedFrame(c.saved, minimum, maximum, screen), c.fitted) << c.what;
    EXPECT_EQ(BatteryHUDController::clampedFrame({ -50, 9000, 300, 178 }, minimum, maximum, {}),
        Rect(-50, 9000, 300, 178))
        << "no screen: anywhere";
}

// One notice per discharge of each battery, at the threshold or below.
TEST(LowBatteryWatch, WarnsOncePerDischargeOfEachBattery)
{
    struct Reading {
        size_t battery;
        int32_t charge;
        bool plugged;
        bool warns;
    };
    Reading const readings[] = {
        { 0, 40, false, false },
        { 0, 11, false, false },
        { 0, 10, false, true }, // at the threshold
        { 0, 9, false, false }, // once
        { 1, 8, false, true }, // each battery its own
        { 0, -1, false, false }, // not known
        { 0, 8, true, false }, // plugged in: the discharge ends
        { 0, 8, false, true }, // a new discharge warns again
        { 1, 15, false, false }, // charged above it meanwhile
        { 1, 10, false, true },
        { 1, 3, true, false },
    };
    LowBatteryWatch watch(10);
    int step = 0;
    for (auto const& r : readings)
        EXPECT_EQ(watch.shouldWarn(r.battery, r.charge, r.plugged), r.warns) << "reading " << step++;

    LowBatteryWatch off(0);
    EXPECT_FALSE(off.shouldWarn(0, 0, false)) << "a threshold of 0 warns never";
}
