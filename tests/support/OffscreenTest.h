#pragma once

#include <gtest/gtest.h>
#include <platform/base/RunLoop.h>
#include <platform/gui/Application.h>
#include <platform/gui/Window.h>
#include <platform/windowsystems/offscreen/OffscreenWindowSystem.h>

// Windows on the offscreen window system, with an 800 × 600 main screen.
// Whatever a test leaves on screen is ordered out after it.
class OffscreenTest : public ::testing::Test {
protected:
    void SetUp() override { m_system = &GUI::OffscreenWindowSystem::install({ 0, 0, 800, 600 }); }
    void TearDown() override
    {
        auto windows = GUI::Application::shared().windows();
        for (auto const& window : windows)
            window->orderOut();
        settle();
        GUI::WindowSystem::setShared(nullptr);
    }

    // Handles everything queued for the main loop: events, drawing, work.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            Base::RunLoop::main().runPending();
    }

    GUI::OffscreenWindowSystem& system() { return *m_system; }

    // A click at a point of the screen: down and up, then handled.
    void click(GUI::Window& window, Gfx::Point point)
    {
        system().postMouseEvent(window, GUI::Event::Type::LeftMouseDown, point);
        system().postMouseEvent(window, GUI::Event::Type::LeftMouseUp, point);
        settle();
    }

private:
    GUI::OffscreenWindowSystem* m_system { nullptr };
};
