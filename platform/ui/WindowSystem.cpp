/*
 * Picks the one window system of the process and keeps it in a registry beside the factories that
 * can build it. A backend must register before the first shared() call, which settles the choice
 * until setShared() changes it.
 */
#include "WindowSystem.h"
#include "OffscreenWindowSystem.h"
#include <cstdlib>
#include <map>

namespace {

struct Registry {
    std::map<std::string, WindowSystem::Factory> factories;
    std::unique_ptr<WindowSystem> shared;
    bool chosen { false };
    std::string whyNot;
};

Registry& registry()
{
    static Registry registry;
    return registry;
}

} // namespace

void WindowSystem::registerFactory(std::string name, Factory factory)
{
    registry().factories[std::move(name)] = std::move(factory);
}

WindowSystem* WindowSystem::shared()
{
    auto& r = registry();
    if (r.chosen)
        return r.shared.get();
    // Set before the attempt, so that a failure is settled too: later calls return null without
    // trying again.
    r.chosen = true;
    char const* asked = std::getenv("QUORVEL_UI_BACKEND");
    std::string name = asked && *asked ? asked : "gtk";
    if (name == "offscreen") {
        r.shared = std::make_unique<OffscreenWindowSystem>();
        return r.shared.get();
    }
    auto it = r.factories.find(name);
    if (it == r.factories.end()) {
        r.whyNot = name == "gtk" ? "this program has no window system linked in"
                                 : "there is no window system called \"" + name + "\" (gtk or offscreen)";
        return nullptr;
    }
    r.shared = it->second(r.whyNot);
    return r.shared.get();
}

std::string const& WindowSystem::unavailableReason()
{
    return registry().whyNot;
}

void WindowSystem::setShared(std::unique_ptr<WindowSystem> system)
{
    auto& r = registry();
    r.shared = std::move(system);
    // Null leaves the choice open, so the next shared() reads the environment again.
    r.chosen = r.shared != nullptr;
    r.whyNot.clear();
}
