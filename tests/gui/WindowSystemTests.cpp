/*
 * Tests how the shared window system is chosen from the compiled-in backends according to an
 * environment variable. chooseWith discards the shared instance and asks for a new one with
 * DISPLAY unset, so the outcome does not depend on where the tests run. Tests that choose a system
 * discard it again at the end.
 */
#include "tests/support/ScopedVariable.h"
#include <gtest/gtest.h>
#include <platform/gui/WindowSystem.h>
#include <string>
#include <vector>

using namespace GUI;

namespace {

// Chooses afresh under the given QUORVEL_UI_BACKEND, as a program starting does.
Base::ErrorOr<WindowSystem*> chooseWith(std::optional<std::string> const& variable)
{
    ScopedVariable backend("QUORVEL_UI_BACKEND", variable);
    ScopedVariable display("DISPLAY", std::nullopt);
    // The variables must be set by now: with no shared instance left, the call to shared() makes
    // the choice.
    WindowSystem::setShared(nullptr);
    return WindowSystem::shared();
}

} // namespace

TEST(WindowSystem, TheCompiledInTableListsEveryBackendOnce)
{
    std::vector<std::string> names;
    for (auto const& backend : WindowSystem::backends()) {
        names.emplace_back(backend.name);
        EXPECT_FALSE(backend.description.empty()) << backend.name;
    }
    // The order counts too, since the message for an unknown name lists the backends in this
    // order.
    EXPECT_EQ(names, (std::vector<std::string> { "gtk", "offscreen" }));
}

TEST(WindowSystem, ChosenByNameInTheOrderGivenWithTheReasonsWhenNoneOpens)
{
    struct Case {
        std::optional<std::string> variable;
        char const* chosen; // nothing when none can be had
        char const* reason;
    };
    Case const cases[] = {
        { "offscreen", "offscreen", "" },
        // Without a display GTK cannot open: the next one named is tried.
        { "gtk,offscreen", "offscreen", "" },
        { ",offscreen,", "offscreen", "" },
        { "gtk", nullptr, "there is no display (DISPLAY is not set)" },
        // Unset: only the backends that open by themselves are tried, so a
        // program without a display learns that it has none.
        { std::nullopt, nullptr, "there is no display (DISPLAY is not set)" },
        { "help", nullptr, "there is no display (DISPLAY is not set)" },
        { "wayland", nullptr, "there is no window system called \"wayland\" (gtk, offscreen)" },
    };
    // Empty names around commas are skipped, and a backend that cannot open gives way to the next
    // one named.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        auto system = chooseWith(c.variable);
        if (c.chosen) {
            ASSERT_FALSE(system.isError()) << system.error().text();
            EXPECT_EQ(system.value()->name(), c.chosen);
        } else {
            ASSERT_TRUE(system.isError());
            EXPECT_EQ(system.error().text(), c.reason);
            // Nothing was reset in between, so a failed choice has to repeat its first reason.
            auto again = WindowSystem::shared();
            ASSERT_TRUE(again.isError());
            EXPECT_EQ(again.error().text(), c.reason) << "the same answer every time";
        }
    }
    WindowSystem::setShared(nullptr);
}

TEST(WindowSystem, HelpListsTheBackends)
{
    // Capturing starts before the choice because the list is printed while choosing.
    testing::internal::CaptureStderr();
    auto system = chooseWith("help");
    auto listed = testing::internal::GetCapturedStderr();
    EXPECT_NE(listed.find("QUORVEL_UI_BACKEND"), std::string::npos) << listed;
    for (auto const& backend : WindowSystem::backends())
        EXPECT_NE(listed.find("  " + std::string(backend.name) + " "), std::string::npos) << listed;
    WindowSystem::setShared(nullptr);
}
