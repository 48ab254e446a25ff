#pragma once

#include "CompositingOperation.h"
#include "DrawingBudget.h"
#include "Rect.h"
#include <cairo.h>
#include <memory>
#include <vector>

namespace Gfx {

class Color;
class Image;
class Shading;

// The low-level drawing state under a GraphicsContext: a cairo context with
// the operations the drawing code asks of it (save and restore the state,
// clip, draw a shading) and the current fill and stroke paints, which are
// saved and restored with the rest of the state. Used on one thread.
class GraphicsPort {
public:
    explicit GraphicsPort(cairo_t*);
    ~GraphicsPort();
    GraphicsPort(GraphicsPort const&) = delete;
    GraphicsPort& operator=(GraphicsPort const&) = delete;

    cairo_t* cairo() const { return m_cairo; }

    void saveGState();
    void restoreGState();
    void clipToRect(Rect const&);
    // Paints the shading inside the current clip, with the current
    // compositing operation.
    void drawShading(Shading const&);

    void setShouldAntialias(bool);
    bool shouldAntialias() const;
    void setCompositingOperation(CompositingOperation);
    CompositingOperation compositingOperation() const { return m_state.operation; }

    void setFillColor(Color const&);
    void setStrokeColor(Color const&);
    // Makes the fill (or stroke) paint cairo's source.
    void applyFill() { apply(m_state.fill); }
    void applyStroke() { apply(m_state.stroke); }

    // How many device pixels one unit of the current user space spans,
    // the larger of the two axes.
    double deviceScale() const;

    // What drawing on this port may still spend: a budget of the port's own
    // unless one is given, which must outlive the port.
    DrawingBudget& drawingBudget() { return *m_drawingBudget; }
    void setDrawingBudget(DrawingBudget& budget) { m_drawingBudget = &budget; }
    // Takes from the budget the device pixels of a painting about to
    // happen: within the clip, those of a box in user space (a path's
    // control points, grown by its line width for a stroke), or the whole
    // clip. False, taking nothing, when they are not left (the caller then
    // leaves the painting out).
    bool takePixelsFor(Rect const&);
    bool takePixelsForClip();

private:
    bool takePixelsForBox(double x1, double y1, double x2, double y2);
    // Where one unit along each axis of user space goes in device space.
    void deviceAxes(double& xx, double& yx, double& xy, double& yy) const;

    struct Paint {
        double red { 0 };
        double green { 0 };
        double blue { 0 };
        double alpha { 1 };
        std::shared_ptr<Image> pattern;
    };
    struct State {
        Paint fill;
        Paint stroke;
        CompositingOperation operation { CompositingOperation::SourceOver };
    };
    static Paint paintFor(Color const&);
    void apply(Paint const&);

    cairo_t* m_cairo { nullptr };
    State m_state;
    std::vector<State> m_savedStates;
    DrawingBudget m_ownDrawingBudget;
    DrawingBudget* m_drawingBudget { &m_ownDrawingBudget };
};

} // namespace Gfx
