#pragma once

#include <memory>
#include <platform/gfx/Bitmap.h>
#include <vector>

namespace Gfx {
class DrawingBudget;
}

namespace GUI {

class View;
class Window;

// Draws views without a window: each view of the list with its subviews,
// at its frame, onto one transparent bitmap the size of the union of their
// frames (in points, at the scale asked for). Used by tools and tests.
class ViewRenderer {
public:
    // The union of the windows' and the visible views' frames: what render() draws.
    static Gfx::Rect area(std::vector<Window*> const&, std::vector<View*> const&);
    // Nothing when the union of the frames is empty or holds more than
    // Gfx::Bitmap::maxPixelCount pixels at the scale (nothing is allocated then).
    static std::unique_ptr<Gfx::Bitmap> render(std::vector<View*> const&, float scale = 1);
    // The same for windows, each drawn at its frame on the screen (its
    // background, then its content view), with the views at their frames
    // in the same coordinates. All of them are drawn within one budget of
    // text and pixels, `drawingBudget` when given (read it afterwards to
    // learn whether something was left out), else a default one.
    static std::unique_ptr<Gfx::Bitmap> render(std::vector<Window*> const&, std::vector<View*> const&,
        float scale = 1, Gfx::DrawingBudget* drawingBudget = nullptr);
    // Draws the view's part `rect` (in its own coordinates) into a bitmap
    // that holds the view at its bounds, as a window redraws a dirty part.
    static void redraw(View&, Gfx::Rect const& rect, Gfx::Bitmap&);
};

} // namespace GUI
