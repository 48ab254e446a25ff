/*
 * Keeps a current drawing context for each thread and fills rectangles through it. The pointer is
 * only borrowed, so whoever sets it must clear or replace it before the context goes. With none
 * set, saving, restoring and filling do nothing.
 */
#include "GraphicsContext.h"

namespace {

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
    auto& port = context->graphicsPort();
    port.saveGState();
    port.setCompositingOperation(operation);
    auto* cairo = port.cairo();
    // The path is no part of the state cairo saves, so one left over would be filled too.
    cairo_new_path(cairo);
    cairo_rectangle(cairo, rect.x(), rect.y(), rect.width(), rect.height());
    port.applyFill();
    cairo_fill(cairo);
    port.restoreGState();
}
