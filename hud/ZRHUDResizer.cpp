#include "ZRHUDResizer.h"
#include <algorithm>
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/Image.h>
#include <platform/gui/Application.h>
#include <platform/gui/Event.h>
#include <platform/gui/Window.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(ZRHUDResizer, "ZRHUDResizer", Allocated)

bool ZRHUDResizer::initWithFrame(Rect const& frame)
{
    if (!View::initWithFrame(frame))
        return false;
    // Keeps its place at the bottom-right corner of its superview.
    setAutoresizingMask(MinXMargin | MaxYMargin);
    m_resizer = Image::imageNamed("growbox");
    m_resizerSize = m_resizer ? m_resizer->size() : Size {};
    return true;
}

void ZRHUDResizer::drawRect(Rect const&)
{
    if (m_resizer)
        m_resizer->drawInRect(bounds(), { 0, 0, m_resizerSize.width, m_resizerSize.height },
            CompositingOperation::SourceOver, 1.0f);
}

void ZRHUDResizer::mouseDown(Event const& press)
{
    // The window is kept while the loop runs, whatever else closes it.
    auto window = this->window() ? this->window()->weak_from_this().lock() : nullptr;
    if (!window)
        return;
    Rect f = window->frame();
    Size minSize { std::max(window->minSize().width, minimumWindowSize().width),
        std::max(window->minSize().height, minimumWindowSize().height) };
    Size maxSize = window->maxSize();
    // Where the pointer was when each event happened, not where it is when
    // a busy program gets to it: no travel is lost.
    Point s = press.screenLocation();
    auto& application = Application::shared();
    uint64_t mask = Event::maskFor(Event::Type::LeftMouseUp) | Event::maskFor(Event::Type::LeftMouseDragged);
    while (true) {
        auto event = application.nextEventMatchingMask(mask);
        if (!event)
            return;
        Point p = event->screenLocation();
        if (event->type == Event::Type::LeftMouseUp)
            return;
        if (event->type != Event::Type::LeftMouseDragged)
            continue;
        // Measured from the press, not from the previous event.
        float dx = p.x - s.x;
        float dy = p.y - s.y;
        float newHeight = f.height() - dy;
        float newWidth = f.width() + dx;
        float newY = f.y() + dy;
        float correction = 0;
        if (newHeight > maxSize.height)
            correction = newHeight - maxSize.height;
        else if (newHeight < minSize.height)
            correction = newHeight - minSize.height;
        float height = std::min(maxSize.height, std::max(newHeight, minSize.height));
        float width = std::min(maxSize.width, std::max(newWidth, minSize.width));
        window->setFrame({ f.x(), newY + correction, width, height }, true);
    }
}
