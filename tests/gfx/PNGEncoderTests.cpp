/*
 * Saves one cairo surface through the encoder and through cairo's own writer, reads both files
 * back with cairo and compares them pixel by pixel. The bytes of the files may differ, as
 * compression and filters are free to. The second file serves as the measure, and not the drawn
 * surface, because translucent colours can change by rounding when they go to PNG's straight alpha
 * and back. A second test covers paths that cannot be written.
 */
#include "tests/support/TemporaryFolder.h"
#include <cairo.h>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <platform/gfx/PNGEncoder.h>

using namespace Gfx;

namespace {

// Every pixel of one surface as cairo itself reads it back from the file.
struct Surface {
    cairo_surface_t* surface { nullptr };
    // The struct owns its surface, so it must not be copied: both copies would destroy it.
    ~Surface() { cairo_surface_destroy(surface); }
    uint32_t at(int x, int y) const
    {
        uint32_t value;
        // Copied out of the byte buffer, which avoids reading bytes through a pointer of another
        // type. The stride counts bytes, and a pixel takes 4.
        std::memcpy(&value,
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
        return value;
    }
};

} // namespace

// What cairo's reader gets from our file is what cairo's own writer would
// have given it: opaque pictures, translucent ones (unpremultiplied and
// premultiplied again) and fully transparent pixels alike.
TEST(PNGEncoder, CairoReadsBackThePixelsCairoWouldHaveWritten)
{
    TemporaryFolder folder;
    for (bool opaque : { true, false }) {
        Surface drawn { cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 37, 11) };
        auto* cairo = cairo_create(drawn.surface);
        cairo_set_source_rgb(cairo, 0.2, 0.5, 0.9);
        cairo_paint(cairo);
        cairo_set_source_rgba(cairo, 0.9, 0.3, 0.1, opaque ? 1 : 0.37);
        // This operator replaces what is there. With the usual one the disc would blend into the
        // opaque background and no translucent pixel would be left to test.
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        cairo_arc(cairo, 18, 5, 9, 0, 6.3);
        cairo_fill(cairo);
        if (!opaque) {
            cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
            cairo_rectangle(cairo, 0, 0, 4, 11);
            cairo_fill(cairo);
        }
        cairo_destroy(cairo);
        // Cairo asks for a flush before the pixels of a surface are read directly.
        cairo_surface_flush(drawn.surface);

        auto ours = folder.path() + "/ours.png";
        auto theirs = folder.path() + "/cairo.png";
        ASSERT_EQ(PNGEncoder::writeFile(drawn.surface, ours), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_surface_write_to_png(drawn.surface, theirs.c_str()), CAIRO_STATUS_SUCCESS);
        Surface read { cairo_image_surface_create_from_png(ours.c_str()) };
        Surface expected { cairo_image_surface_create_from_png(theirs.c_str()) };
        ASSERT_EQ(cairo_surface_status(read.surface), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(read.surface), 37);
        ASSERT_EQ(cairo_image_surface_get_height(read.surface), 11);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(read.at(x, y), expected.at(x, y))
                    << (opaque ? "opaque" : "translucent") << " at " << x << ", " << y;
        }
    }
}

TEST(PNGEncoder, AFileThatCannotBeWrittenIsAnError)
{
    Surface drawn { cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4) };
    EXPECT_NE(PNGEncoder::writeFile(drawn.surface, "/nonexistent-folder/x.png"), CAIRO_STATUS_SUCCESS);
    // /dev/full opens normally and fails on writing, so the error has to be caught after the file
    // was opened.
    EXPECT_NE(PNGEncoder::writeFile(drawn.surface, "/dev/full"), CAIRO_STATUS_SUCCESS);
}
