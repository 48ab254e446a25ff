#pragma once

#include "Point.h"
#include <cairo.h>
#include <cstdint>
#include <memory>

namespace Gfx {

class ColorFunction;
class ColorSpace;

// Whether an axial shading paints beyond its start and end points.
enum class ShadingExtend : uint8_t {
    Neither = 0,
    Start = 1,
    End = 2,
    Both = 3,
};

// A colour that varies along the axis from a start point to an end point
// and is constant on every line across it. The colour of each point comes
// from the colour function, called once per sample: the axis is sampled once
// per device pixel, at the pixel centres when the axis runs along a pixel
// row or column, so that every row (or column) shows the function's value at
// its centre. The samples become the stops of a cairo gradient; runs of
// samples that lie on a straight line (within a quarter of an 8-bit step)
// share one pair of stops, so a linear function costs what a two-colour
// gradient costs. Holds its function and space. Used on one thread.
//
// FIXME: Extending one end only pads both ends.
class Shading {
public:
    static std::shared_ptr<Shading> createAxial(std::shared_ptr<ColorSpace>, Point start, Point end,
        std::shared_ptr<ColorFunction>, ShadingExtend = ShadingExtend::Neither);

    Point start() const { return m_start; }
    Point end() const { return m_end; }
    ShadingExtend extend() const { return m_extend; }

    // A new cairo pattern in the current user space of the context; the
    // caller destroys it. Nothing when the axis has no length on the device
    // or the function has fewer outputs than the space has components.
    // With padded ends, the pattern repeats its end colours beyond the axis
    // whatever the shading's own extension (for callers that clip instead).
    cairo_pattern_t* createPattern(cairo_t*, bool padEnds = false) const;

private:
    Shading() = default;

    std::shared_ptr<ColorSpace> m_space;
    std::shared_ptr<ColorFunction> m_function;
    Point m_start;
    Point m_end;
    ShadingExtend m_extend { ShadingExtend::Neither };
};

} // namespace Gfx
