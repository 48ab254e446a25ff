/*
 * Paints windows and views onto a bitmap by giving each a cairo transform that places its frame
 * relative to the corner of the union of the frames. Windows come first and views after them, so
 * views cover windows, and later entries cover earlier ones. redraw() paints one part of a single
 * view again.
 */
#include "ViewRenderer.h"
#include "View.h"
#include "Window.h"
#include <platform/gfx/GraphicsContext.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

std::unique_ptr<Bitmap> ViewRenderer::render(std::vector<View*> const& views, float scale)
{
    return render({}, views, scale);
}

Rect ViewRenderer::area(std::vector<Window*> const& windows, std::vector<View*> const& views)
{
    Rect all;
    for (auto* window : windows) {
        if (window)
            all = all.unite(window->frame());
    }
    for (auto* view : views) {
        if (view && !view->isHidden())
            all = all.unite(view->frame());
    }
    return all;
}

std::unique_ptr<Bitmap> ViewRenderer::render(std::vector<Window*> const& windows,
    std::vector<View*> const& views, float scale, DrawingBudget* drawingBudget)
{
    auto all = area(windows, views);
    auto bitmap = Bitmap::create(all.size, scale);
    if (!bitmap)
        return nullptr;
    auto context = bitmap->createContext();
    if (drawingBudget)
        context->setDrawingBudget(*drawingBudget);
    auto* cairo = context->cairo();
    for (auto* window : windows) {
        if (!window)
            continue;
        cairo_save(cairo);
        // Subtracting the union's origin puts its corner at the bitmap's: with frames at x 10 and
        // x 50 the union starts at 10, and the second is drawn at 40.
        cairo_translate(cairo, window->frame().x() - all.x(), window->frame().y() - all.y());
        window->drawRect({ 0, 0, window->frame().width(), window->frame().height() }, *context);
        cairo_restore(cairo);
    }
    for (auto* view : views) {
        if (!view || view->isHidden())
            continue;
        cairo_save(cairo);
        cairo_translate(cairo, view->frame().x() - all.x(), view->frame().y() - all.y());
        // The same steps as in View::drawHierarchy(), needed here because the top view has no
        // superview to set them up.
        if (view->isFlipped()) {
            cairo_translate(cairo, 0, view->bounds().height());
            cairo_scale(cairo, 1, -1);
        }
        cairo_translate(cairo, -view->bounds().x(), -view->bounds().y());
        view->displayRectIgnoringOpacity(view->bounds(), *context);
        cairo_restore(cairo);
    }
    return bitmap;
}

void ViewRenderer::redraw(View& view, Rect const& rect, Bitmap& bitmap)
{
    // The old pixels are not cleared first, and the frame's position plays no part: the bounds
    // origin maps to the bitmap's origin.
    auto context = bitmap.createContext();
    auto* cairo = context->cairo();
    if (view.isFlipped()) {
        cairo_translate(cairo, 0, view.bounds().height());
        cairo_scale(cairo, 1, -1);
    }
    cairo_translate(cairo, -view.bounds().x(), -view.bounds().y());
    view.displayRectIgnoringOpacity(rect, *context);
}

} // namespace GUI
