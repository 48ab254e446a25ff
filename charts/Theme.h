#pragma once

#include <memory>
#include <platform/gfx/Color.h>
#include <string>
#include <string_view>

namespace Charts {

// The colours and type of a chart: a light theme for paper and light
// desktops, a dark one for dark desktops and the HUD. Immutable; the
// colours are shared.
struct Theme {
    std::string name;
    std::shared_ptr<Gfx::Color> background;
    std::shared_ptr<Gfx::Color> plotBackground;
    std::shared_ptr<Gfx::Color> grid;
    std::shared_ptr<Gfx::Color> frame;
    std::shared_ptr<Gfx::Color> text;
    std::shared_ptr<Gfx::Color> secondaryText;
    // The line of the chart's values, and of the second axis's (cycles).
    std::shared_ptr<Gfx::Color> line;
    std::shared_ptr<Gfx::Color> secondLine;
    // Time on mains power, shaded over the plot's whole height.
    std::shared_ptr<Gfx::Color> mains;
    // Time asleep: a band along the plot's bottom and a mark at its top.
    std::shared_ptr<Gfx::Color> sleep;
    std::string fontFamily { "Sans" };

    static Theme const& light();
    static Theme const& dark();
    // "light" or "dark"; null for any other name.
    static Theme const* named(std::string_view);
};

} // namespace Charts
