/*
 * Turns the pixels of a cairo image surface into a PNG stream through libpng, handing the bytes to
 * a cairo write function or to a file. A first pass over the pixels decides between RGB and RGBA;
 * a second converts and writes them row by row through one row buffer. The callbacks and the
 * encoder share one output record, which keeps the first failure's status and the jump target that
 * libpng errors return to.
 */
#include "PNGEncoder.h"
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace Gfx {

namespace {

struct PNGOutput {
    cairo_write_func_t write { nullptr };
    void* closure { nullptr };
    cairo_status_t status { CAIRO_STATUS_SUCCESS };
    // Valid only while encode() is running, since its setjmp fills it.
    jmp_buf failed {};
};

// Cairo's write function takes an unsigned length, so a larger size_t length goes out in parts of
// at most 1 << 30 bytes. A failed write ends in png_error, which does not return.
void writeBytes(png_structp png, png_bytep data, size_t length)
{
    auto* output = static_cast<PNGOutput*>(png_get_io_ptr(png));
    while (length > 0 && output->status == CAIRO_STATUS_SUCCESS) {
        auto part = unsigned(std::min<size_t>(length, 1 << 30));
        output->status = output->write(output->closure, data, part);
        data += part;
        length -= part;
    }
    if (output->status != CAIRO_STATUS_SUCCESS)
        png_error(png, "write error");
}

// Given because libpng's default flush would treat the I/O pointer as a FILE, which it is not
// here.
void flushNothing(png_structp) { }

// libpng requires that an error handler not return. A status already set by the write function is
// kept; otherwise the error is libpng's own and becomes CAIRO_STATUS_PNG_ERROR.
[[noreturn]] void fail(png_structp png, png_const_charp)
{
    auto* output = static_cast<PNGOutput*>(png_get_error_ptr(png));
    if (output->status == CAIRO_STATUS_SUCCESS)
        output->status = CAIRO_STATUS_PNG_ERROR;
    std::longjmp(output->failed, 1);
}

// Without a handler libpng would print its warnings to stderr.
void warnNothing(png_structp, png_const_charp) { }

// The surface's pixels and where one row of them is converted to.
struct Rows {
    unsigned char const* data { nullptr };
    int width { 0 };
    // In bytes, and possibly more than width * 4, so rows are found by stride and not by width.
    int stride { 0 };
    bool opaque { true };
    png_bytep row { nullptr };
};

// Reads a pixel as one native-endian 32-bit value with alpha in the top byte, so the shifts in
// convertRow() hold for either byte order.
uint32_t pixelAt(Rows const& rows, int x, int y)
{
    uint32_t value;
    std::memcpy(&value, rows.data + size_t(y) * size_t(rows.stride) + size_t(x) * 4, 4);
    return value;
}

void convertRow(Rows const& rows, int y)
{
    size_t channels = rows.opaque ? 3 : 4;
    for (int x = 0; x < rows.width; ++x) {
        uint32_t value = pixelAt(rows, x, y);
        uint32_t alpha = value >> 24;
        uint32_t red = (value >> 16) & 0xFF;
        uint32_t green = (value >> 8) & 0xFF;
        uint32_t blue = value & 0xFF;
        if (!rows.opaque && alpha != 0xFF) {
            // cairo's unpremultiplication, rounded as it rounds.
            if (alpha == 0) {
                // Handled apart because the division below would be by zero.
                red = green = blue = 0;
            } else {
                // Adding half of alpha rounds to nearest: red 64 at alpha 128 gives (16320 + 64) /
                // 128 = 128.
                red = (red * 255 + alpha / 2) / alpha;
                green = (green * 255 + alpha / 2) / alpha;
                blue = (blue * 255 + alpha / 2) / alpha;
            }
        }
        png_bytep out = rows.row + size_t(x) * channels;
        out[0] = png_byte(red);
        out[1] = png_byte(green);
        out[2] = png_byte(blue);
        if (!rows.opaque)
            out[3] = png_byte(alpha);
    }
}

// Converts and writes one row at a time, so that no second copy of the
// picture is made. Only plain data lives here, as libpng leaves by longjmp
// on failure.
cairo_status_t encode(PNGOutput& output, int height, Rows const& rows)
{
    // The output serves as error pointer here and as I/O pointer below, so fail() and writeBytes()
    // work on the same status.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, fail, warnNothing);
    if (!png)
        return CAIRO_STATUS_NO_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return CAIRO_STATUS_NO_MEMORY;
    }
    // fail() lands here from the libpng calls below, so the jump target must be set before the
    // first of them.
    if (setjmp(output.failed)) {
        png_destroy_write_struct(&png, &info);
        return output.status;
    }
    png_set_write_fn(png, &output, writeBytes, flushNothing);
    png_set_compression_level(png, 1);
    // A row equal to the one above becomes all zeros, a single long run for Z_RLE.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
    // The colour type must agree with the channel count convertRow() uses, or libpng would read
    // the row with the wrong pixel size.
    png_set_IHDR(png, info, png_uint_32(rows.width), png_uint_32(height), 8,
        rows.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        convertRow(rows, y);
        png_write_row(png, rows.row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return output.status;
}

} // namespace

cairo_status_t PNGEncoder::write(cairo_surface_t* surface, cairo_write_func_t write, void* closure)
{
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    Rows rows { cairo_image_surface_get_data(surface), width, cairo_image_surface_get_stride(surface) };
    // Data is null for a surface that is not an image surface or is already finished.
    if (!rows.data || width <= 0 || height <= 0)
        return CAIRO_STATUS_INVALID_SIZE;
    // One pixel that is not opaque settles the question, and the outer condition then ends the
    // scan.
    for (int y = 0; y < height && rows.opaque; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixelAt(rows, x, y) >> 24) != 0xFF) {
                rows.opaque = false;
                break;
            }
        }
    }
    // Four bytes a pixel is enough for either colour type. The vector is owned here, outside
    // encode(), so a longjmp does not skip its destructor.
    std::vector<png_byte> row(size_t(width) * 4);
    rows.row = row.data();
    PNGOutput output { write, closure };
    return encode(output, height, rows);
}

cairo_status_t PNGEncoder::writeFile(cairo_surface_t* surface, std::string const& path)
{
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file)
        return CAIRO_STATUS_WRITE_ERROR;
    auto status = write(
        surface,
        [](void* closure, unsigned char const* data, unsigned length) {
            return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length
                ? CAIRO_STATUS_SUCCESS
                : CAIRO_STATUS_WRITE_ERROR;
        },
        file);
    // Buffered bytes may reach the disk only now, so closing can fail after each fwrite succeeded.
    // An earlier error takes precedence.
    if (std::fclose(file) != 0 && status == CAIRO_STATUS_SUCCESS)
        status = CAIRO_STATUS_WRITE_ERROR;
    return status;
}

} // namespace Gfx
