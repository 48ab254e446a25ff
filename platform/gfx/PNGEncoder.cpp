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
    jmp_buf failed {};
};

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

void flushNothing(png_structp) { }

[[noreturn]] void fail(png_structp png, png_const_charp)
{
    auto* output = static_cast<PNGOutput*>(png_get_error_ptr(png));
    if (output->status == CAIRO_STATUS_SUCCESS)
        output->status = CAIRO_STATUS_PNG_ERROR;
    std::longjmp(output->failed, 1);
}

void warnNothing(png_structp, png_const_charp) { }

// The rows in `rows`, already converted; only plain data lives here, as
// libpng leaves by longjmp on failure.
cairo_status_t encode(PNGOutput& output, int width, int height, bool opaque, png_bytepp rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, fail, warnNothing);
    if (!png)
        return CAIRO_STATUS_NO_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return CAIRO_STATUS_NO_MEMORY;
    }
    if (setjmp(output.failed)) {
        png_destroy_write_struct(&png, &info);
        return output.status;
    }
    png_set_write_fn(png, &output, writeBytes, flushNothing);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
        opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
        PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return output.status;
}

} // namespace

cairo_status_t PNGEncoder::write(cairo_surface_t* surface, cairo_write_func_t write, void* closure)
{
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0)
        return CAIRO_STATUS_INVALID_SIZE;
    auto pixel = [&](int x, int y) {
        uint32_t value;
        std::memcpy(&value, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
        return value;
    };
    bool opaque = true;
    for (int y = 0; y < height && opaque; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixel(x, y) >> 24) != 0xFF) {
                opaque = false;
                break;
            }
        }
    }
    size_t channels = opaque ? 3 : 4;
    std::vector<png_byte> bytes(size_t(width) * size_t(height) * channels);
    std::vector<png_bytep> rows;
    rows.resize(size_t(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = bytes.data() + size_t(y) * size_t(width) * channels;
        rows[size_t(y)] = row;
        for (int x = 0; x < width; ++x) {
            uint32_t value = pixel(x, y);
            uint32_t alpha = value >> 24;
            uint32_t red = (value >> 16) & 0xFF;
            uint32_t green = (value >> 8) & 0xFF;
            uint32_t blue = value & 0xFF;
            if (!opaque && alpha != 0xFF) {
                // cairo's unpremultiplication, rounded as it rounds.
                if (alpha == 0) {
                    red = green = blue = 0;
                } else {
                    red = (red * 255 + alpha / 2) / alpha;
                    green = (green * 255 + alpha / 2) / alpha;
                    blue = (blue * 255 + alpha / 2) / alpha;
                }
            }
            png_bytep out = row + size_t(x) * channels;
            out[0] = png_byte(red);
            out[1] = png_byte(green);
            out[2] = png_byte(blue);
            if (!opaque)
                out[3] = png_byte(alpha);
        }
    }
    PNGOutput output { write, closure };
    return encode(output, width, height, opaque, rows.data());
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
    if (std::fclose(file) != 0 && status == CAIRO_STATUS_SUCCESS)
        status = CAIRO_STATUS_WRITE_ERROR;
    return status;
}

} // namespace Gfx
