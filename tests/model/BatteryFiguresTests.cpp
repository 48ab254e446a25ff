/*
 * Checks two calculations against tables: health as a percentage and power in watts. Both return
 * an empty optional when an input gives no usable figure.
 */
#include <gtest/gtest.h>
#include <model/BatteryFigures.h>

using namespace Model;

TEST(BatteryFigures, HealthIsTheMaximumCapacityAsAShareOfTheDesign)
{
    struct Case {
        int64_t maximum;
        int64_t design;
        std::optional<int64_t> health;
    };
    // Health is maximum * 100 / design, rounded to the nearest whole number: 4500 of 5000 gives
    // 90. Zero or less on either side gives no result.
    for (auto [maximum, design, health] : {
             Case { 4500, 5000, 90 },
             Case { 4975, 5000, 100 }, // 99.5 rounds up
             Case { 5200, 5000, 104 }, // a new battery may hold more than designed
             Case { 0, 5000, std::nullopt },
             Case { -1, 5000, std::nullopt },
             Case { 4500, 0, std::nullopt },
             Case { 4500, -1, std::nullopt },
         })
        EXPECT_EQ(healthPercent(maximum, design), health) << maximum << " of " << design;
}

TEST(BatteryFigures, PowerIsVoltageTimesAmperageWithItsSign)
{
    struct Case {
        int64_t voltage;
        int64_t amperage;
        std::optional<double> watts;
    };
    // Millivolts times milliamperes over a million: 12000 * -1500 gives -18 W. An amperage of 0 is
    // a real reading, while exactly -1 counts as not available.
    for (auto [voltage, amperage, watts] : {
             Case { 12000, -1500, -18.0 },
             Case { 11400, 2000, 22.8 },
             Case { 12000, 0, 0.0 },
             Case { 12000, -1, std::nullopt },
             Case { 0, -1500, std::nullopt },
             Case { -1, -1500, std::nullopt },
         }) {
        auto power = powerWatts(voltage, amperage);
        // Stops before the dereference below if only one side holds a value.
        ASSERT_EQ(power.has_value(), watts.has_value()) << voltage << " mV, " << amperage << " mA";
        if (watts) {
            EXPECT_NEAR(*power, *watts, 1e-9);
        }
    }
}
