#include "Screen.h"
#include "WindowSystem.h"

std::shared_ptr<Screen> Screen::mainScreen()
{
    auto* system = WindowSystem::shared();
    if (!system)
        return nullptr;
    return std::make_shared<Screen>(system->mainScreenFrame(), system->mainScreenVisibleFrame());
}
