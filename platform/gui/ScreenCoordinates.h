#pragma once

#include <platform/gfx/Point.h>
#include <platform/gfx/Rect.h>

namespace GUI {

// The one flip between our screen coordinates (origin at the bottom left of
// the screen, y upward) and a window system's that counts from the top left
// (X11): a rectangle keeps its size, its top edge becomes its y.
struct ScreenCoordinates {
    // The height of the whole screen the window system counts in.
    float screenHeight { 0 };

    // Our rectangle as the window system places it: (x, top) and the size.
    Gfx::Rect toTopLeft(Gfx::Rect const& rect) const
    {
        return { rect.x(), screenHeight - rect.maxY(), rect.width(), rect.height() };
    }
    // The window system's rectangle (x, top, width, height) as ours.
    Gfx::Rect fromTopLeft(Gfx::Rect const& rect) const
    {
        return { rect.x(), screenHeight - rect.y() - rect.height(), rect.width(), rect.height() };
    }
    Gfx::Point fromTopLeft(Gfx::Point point) const { return { point.x, screenHeight - point.y }; }
};

} // namespace GUI
