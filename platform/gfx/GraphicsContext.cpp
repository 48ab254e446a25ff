/*
 * Keeps a current context for each thread and fills rectangles through it; saves, restores and
 * fills do nothing on a thread that has none.
 */
#include "GraphicsContext.h"

namespace Gfx {

namespace {

// Not owned: it must be replaced or cleared before the context it points to is destroyed.
thread_local GraphicsContext* s_current = nullptr;

}

GraphicsContext::GraphicsContext(cairo_t* cairo)
    : m_port(cairo)
{ }

GraphicsContext* GraphicsContext::currentContext()
{
    return s_current;
}

void GraphicsContext::setCurrentContext(GraphicsContext* context)
{
    s_current = context;
}

void GraphicsContext::saveGraphicsState()
{
    if (s_current)
        s_current->m_port.saveGState();
}

void GraphicsContext::restoreGraphicsState()
{
    if (s_current)
        s_current->m_port.restoreGState();
}

void rectFill(Rect const& rect)
{
    rectFillUsingOperation(rect, CompositingOperation::Copy);
}

void rectFillUsingOperation(Rect const& rect, CompositingOperation operation)
{
    auto* context = GraphicsContext::currentContext();
    if (!context || rect.isEmpty())
        return;
    // The operation and source are put back by hand: rectangle fills are
    // the most frequent drawing there is, and a saved state costs more.
    auto& port = context->graphicsPort();
    // Charged before any state changes, so a refusal leaves nothing to put back.
    if (!port.takePixelsFor(rect))
        return;
    auto* cairo = port.cairo();
    auto savedOperation = port.compositingOperation();
    port.setCompositingOperation(operation);
    // Our own reference keeps the old source alive while applyFill() replaces it; it is dropped
    // once cairo holds that source again.
    auto* savedSource = cairo_pattern_reference(cairo_get_source(cairo));
    cairo_new_path(cairo);
    cairo_rectangle(cairo, rect.x(), rect.y(), rect.width(), rect.height());
    port.applyFill();
    cairo_fill(cairo);
    cairo_set_source(cairo, savedSource);
    cairo_pattern_destroy(savedSource);
    port.setCompositingOperation(savedOperation);
}

} // namespace Gfx
