#pragma once

#include "CompositingOperation.h"
#include "GraphicsPort.h"
#include "Rect.h"
#include <cairo.h>

namespace Gfx {

// The drawing destination of the calling thread, as views and paths see it:
// one context is current per thread while something draws. It wraps a
// GraphicsPort on a cairo context whose user space is non-flipped (y upward),
// which is how every drawing operation of this layer reads coordinates.
//
// A context does not own the thread's current-context slot; ScopedCurrent
// makes a context current for a scope and puts the previous one back.
class GraphicsContext {
public:
    // A context on cairo's context, which it references for its own life.
    explicit GraphicsContext(cairo_t*);
    GraphicsContext(GraphicsContext const&) = delete;
    GraphicsContext& operator=(GraphicsContext const&) = delete;

    static GraphicsContext* currentContext();
    static void setCurrentContext(GraphicsContext*);
    // Save and restore the current context's state, if there is one.
    static void saveGraphicsState();
    static void restoreGraphicsState();

    GraphicsPort& graphicsPort() { return m_port; }
    cairo_t* cairo() const { return m_port.cairo(); }

    void setShouldAntialias(bool antialias) { m_port.setShouldAntialias(antialias); }
    bool shouldAntialias() const { return m_port.shouldAntialias(); }
    void setCompositingOperation(CompositingOperation operation)
    {
        m_port.setCompositingOperation(operation);
    }
    CompositingOperation compositingOperation() const { return m_port.compositingOperation(); }

    // What drawing in this context may still spend (text, pixels): a
    // budget of the context's own unless one is given, which must outlive
    // the context (so that the one who asked for the drawing can read it
    // afterwards).
    DrawingBudget& drawingBudget() { return m_port.drawingBudget(); }
    void setDrawingBudget(DrawingBudget& budget) { m_port.setDrawingBudget(budget); }

    class ScopedCurrent {
    public:
        explicit ScopedCurrent(GraphicsContext& context)
            : m_previous(currentContext())
        {
            setCurrentContext(&context);
        }
        ~ScopedCurrent() { setCurrentContext(m_previous); }
        ScopedCurrent(ScopedCurrent const&) = delete;
        ScopedCurrent& operator=(ScopedCurrent const&) = delete;

    private:
        GraphicsContext* m_previous { nullptr };
    };

private:
    GraphicsPort m_port;
};

// Saves the current context's state for a scope.
class GraphicsStateSaver {
public:
    GraphicsStateSaver() { GraphicsContext::saveGraphicsState(); }
    ~GraphicsStateSaver() { GraphicsContext::restoreGraphicsState(); }
    GraphicsStateSaver(GraphicsStateSaver const&) = delete;
    GraphicsStateSaver& operator=(GraphicsStateSaver const&) = delete;
};

// Fills the rectangle with the current fill colour, replacing the pixels
// there (the colour's alpha included), as the platform's rectangle fill does.
void rectFill(Rect const&);
// Fills the rectangle with the current fill colour and the given operation.
void rectFillUsingOperation(Rect const&, CompositingOperation);

} // namespace Gfx
