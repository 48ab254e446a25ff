#include "Event.h"
#include "WindowSystem.h"

using namespace Gfx;

namespace GUI {

Point Event::mouseLocation()
{
    auto* system = WindowSystem::shared();
    return system ? system->mouseLocation() : Point {};
}

} // namespace GUI
