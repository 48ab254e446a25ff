/*
 * Asks the window system for the pointer, with a default without one.
 */
#include "Event.h"
#include "WindowSystem.h"

using namespace Gfx;

namespace GUI {

Point Event::mouseLocation()
{
    auto* system = WindowSystem::shared().valueOr(nullptr);
    return system ? system->mouseLocation() : Point {};
}

} // namespace GUI
