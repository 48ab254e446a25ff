#include "Event.h"
#include "WindowSystem.h"

Point Event::mouseLocation()
{
    auto* system = WindowSystem::shared();
    return system ? system->mouseLocation() : Point {};
}
