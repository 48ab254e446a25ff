/*
 * Provides the two built-in themes, each made on the first call of its function and shared by
 * reference from then on, and finds them by name.
 */
#include "Theme.h"

using Gfx::Color;

namespace Charts {

namespace {

std::shared_ptr<Color> rgb(float red, float green, float blue, float alpha = 1)
{
    return Color::colorWithDeviceRed(red, green, blue, alpha);
}

} // namespace

Theme const& Theme::light()
{
    // A local static is initialised once, even when threads call at the same time. The designated
    // initialisers must keep the order of Theme's fields; fontFamily is not set and so keeps its
    // default.
    static Theme const theme {
        .name = "light",
        .background = rgb(1, 1, 1),
        .plotBackground = rgb(0.985f, 0.985f, 0.99f),
        .grid = rgb(0.86f, 0.87f, 0.89f),
        .frame = rgb(0.55f, 0.57f, 0.6f),
        .text = rgb(0.12f, 0.13f, 0.15f),
        .secondaryText = rgb(0.38f, 0.4f, 0.44f),
        .line = rgb(0.1f, 0.4f, 0.8f),
        .secondLine = rgb(0.85f, 0.42f, 0.08f),
        .mains = rgb(1.0f, 0.78f, 0.2f, 0.3f),
        .sleep = rgb(0.45f, 0.3f, 0.7f, 0.75f),
    };
    return theme;
}

Theme const& Theme::dark()
{
    static Theme const theme {
        .name = "dark",
        .background = rgb(0.1f, 0.105f, 0.115f),
        .plotBackground = rgb(0.135f, 0.14f, 0.155f),
        .grid = rgb(0.25f, 0.26f, 0.29f),
        .frame = rgb(0.45f, 0.47f, 0.5f),
        .text = rgb(0.9f, 0.91f, 0.93f),
        .secondaryText = rgb(0.65f, 0.67f, 0.71f),
        .line = rgb(0.38f, 0.7f, 1.0f),
        .secondLine = rgb(1.0f, 0.62f, 0.25f),
        .mains = rgb(0.95f, 0.75f, 0.2f, 0.22f),
        .sleep = rgb(0.7f, 0.58f, 1.0f, 0.8f),
    };
    return theme;
}

// The match is exact, so "Dark" gives null. The pointer leads to a static object, which the caller
// must not delete.
Theme const* Theme::named(std::string_view name)
{
    if (name == "light")
        return &light();
    if (name == "dark")
        return &dark();
    return nullptr;
}

} // namespace Charts
