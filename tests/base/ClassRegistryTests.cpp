/*
 * Checks that a class registry finds a class by its name, accepts the same ClassInfo object twice,
 * and ends the program when a different object claims a taken name.
 */
#include <gtest/gtest.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Object.h>

using namespace Base;

namespace {

// Both hold the same values, so the registry can tell them apart only by address.
ClassInfo const first { "ClassRegistryTestsClass", &Object::staticClassInfo(), nullptr };
ClassInfo const second { "ClassRegistryTestsClass", &Object::staticClassInfo(), nullptr };

} // namespace

TEST(ClassRegistry, FindsWhatWasRegistered)
{
    ClassRegistry::add(first);
    ClassRegistry::add(first);
    EXPECT_EQ(ClassRegistry::find("ClassRegistryTestsClass"), &first) << "a class registered again stays";
    EXPECT_EQ(ClassRegistry::find("NoSuchClassAnywhere"), nullptr);
}

TEST(ClassRegistryDeathTest, ASecondRegistrationOfATakenNameStopsTheProgram)
{
    // Each runs in a child process of its own, started afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ClassRegistry::add(first);
            ClassRegistry::add(second);
        },
        "the class name \"ClassRegistryTestsClass\" is registered twice");
}
