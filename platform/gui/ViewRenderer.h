#pragma once

#include <memory>
#include <platform/gfx/Bitmap.h>
#include <vector>

namespace Gfx {
class TextBudget;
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
    // in the same coordinates. The text of all of them is laid out within
    // one budget, `textBudget` when given (read it afterwards to learn
    // whether text was left out), else a default one of the drawing's own.
    static std::unique_ptr<Gfx::Bitmap> render(std::vector<Window*> const&, std::vector<View*> const&,
        float scale = 1, Gfx::TextBudget* textBudget = nullptr);
    // Draws the view's part `rect` (in its own coordinates) into a bitmap
    // that holds the view at its bounds, as a window redraws a dirty part.
    static void redraw(View&, Gfx::Rect const& rect, Gfx::Bitmap&);
};

} // namespace GUI
