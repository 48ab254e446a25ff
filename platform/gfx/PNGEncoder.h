#pragma once

#include <cairo.h>
#include <string>

namespace Gfx {

// Writes an image surface as PNG as cairo's own writer does (8 bits a
// channel; RGB when every pixel is opaque, else RGBA with the colours
// unpremultiplied as cairo does), but compressed for speed: each row as its
// difference from the row above, run-length coded. Drawings repeat their
// rows, so the file is about as small as zlib's default makes it, written
// several times faster. Any thread, one surface at a time; the surface must
// be an image surface, flushed. Failure is cairo's status: a write error,
// no memory, or an invalid size for an empty surface.
class PNGEncoder {
public:
    static cairo_status_t write(cairo_surface_t*, cairo_write_func_t, void* closure);
    static cairo_status_t writeFile(cairo_surface_t*, std::string const& path);
};

} // namespace Gfx
