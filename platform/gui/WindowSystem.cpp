#include "WindowSystem.h"
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <platform/windowsystems/offscreen/OffscreenWindowSystem.h>
#include <vector>
#ifdef QUORVEL_WINDOWSYSTEM_GTK
#    include <platform/windowsystems/gtk/GtkWindowSystem.h>
#endif

using namespace Base;
using namespace Gfx;

namespace GUI {

namespace {

ErrorOr<std::unique_ptr<WindowSystem>> createOffscreen()
{
    return std::unique_ptr<WindowSystem>(std::make_unique<OffscreenWindowSystem>());
}

// The backends this library was built with, in the order they are tried.
// The offscreen system is only had on request: a program without a display
// must learn that it has none (the migration agent then reports on the
// terminal), not draw windows nobody sees.
WindowSystem::Backend const backendTable[] = {
#ifdef QUORVEL_WINDOWSYSTEM_GTK
    { "gtk", "GTK 3 on X11: real windows (needs DISPLAY)", &GtkWindowSystem::create },
#endif
    { "offscreen", "windows drawn into images, input posted by the program (tests)", &createOffscreen,
        false },
};

struct Choice {
    std::unique_ptr<WindowSystem> shared;
    bool chosen { false };
    std::optional<Error> error;
};

Choice& choice()
{
    static Choice choice;
    return choice;
}

WindowSystem::Backend const* backendNamed(std::string_view name)
{
    for (auto const& backend : backendTable) {
        if (backend.name == name)
            return &backend;
    }
    return nullptr;
}

std::string names()
{
    std::string text;
    for (auto const& backend : backendTable)
        text += (text.empty() ? "" : ", ") + std::string(backend.name);
    return text;
}

void printBackends()
{
    std::fprintf(stderr, "Window systems of this program (QUORVEL_UI_BACKEND=NAME[,NAME...]):\n");
    for (auto const& backend : backendTable) {
        std::fprintf(stderr, "  %-10s %.*s%s\n", std::string(backend.name).c_str(),
            int(backend.description.size()), backend.description.data(),
            backend.triedByDefault ? "" : " (only when named)");
    }
}

// Tries the named backends in order (or those tried by default); the first
// that opens is the one. Without one, the error says why each failed.
void choose(Choice& c)
{
    char const* asked = std::getenv("QUORVEL_UI_BACKEND");
    std::string_view list = asked ? asked : "";
    if (list == "help") {
        printBackends();
        list = "";
    }
    std::vector<WindowSystem::Backend const*> tried;
    if (list.empty()) {
        for (auto const& backend : backendTable) {
            if (backend.triedByDefault)
                tried.push_back(&backend);
        }
    } else {
        while (!list.empty()) {
            auto comma = list.find(',');
            auto name = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view {} : list.substr(comma + 1);
            if (name.empty())
                continue;
            auto const* backend = backendNamed(name);
            if (!backend) {
                c.error = Error(
                    "there is no window system called \"" + std::string(name) + "\" (" + names() + ")");
                return;
            }
            tried.push_back(backend);
        }
    }
    std::string reasons;
    for (auto const* backend : tried) {
        auto made = backend->create();
        if (!made.isError()) {
            c.shared = std::move(made).value();
            return;
        }
        reasons += (reasons.empty() ? "" : "; ") + made.error().message();
    }
    c.error
        = Error(reasons.empty() ? "this program has no window system that opens by itself (" + names() + ")"
                                : reasons);
}

} // namespace

std::span<WindowSystem::Backend const> WindowSystem::backends()
{
    return backendTable;
}

ErrorOr<WindowSystem*> WindowSystem::shared()
{
    auto& c = choice();
    if (!c.chosen) {
        c.chosen = true;
        choose(c);
    }
    if (c.shared)
        return c.shared.get();
    return *c.error;
}

void WindowSystem::setShared(std::unique_ptr<WindowSystem> system)
{
    auto& c = choice();
    c.shared = std::move(system);
    c.chosen = c.shared != nullptr;
    c.error.reset();
}

} // namespace GUI
