/*
 * Builds a new Screen from the window system's current frames on each call, or null without one.
 */
#include "Screen.h"
#include "WindowSystem.h"

using namespace Gfx;

namespace GUI {

std::shared_ptr<Screen> Screen::mainScreen()
{
    auto* system = WindowSystem::shared().valueOr(nullptr);
    if (!system)
        return nullptr;
    return std::make_shared<Screen>(system->mainScreenFrame(), system->mainScreenVisibleFrame());
}

} // namespace GUI
