#include "ChartFile.h"
#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <platform/gfx/GraphicsContext.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace Base;
using namespace Gfx;

namespace Charts {

namespace {

// The temporary file the picture is written to, removed unless it was
// renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string const& path)
    {
        auto slash = path.rfind('/');
        auto folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        auto name = slash == std::string::npos ? path : path.substr(slash + 1);
        m_path = folder + "." + name + ".XXXXXX";
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno;
            m_path.clear();
            return;
        }
        // mkstemp makes the file for its owner alone; a picture is read as
        // any other file the user makes.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; }

    static cairo_status_t write(void* closure, unsigned char const* data, unsigned int length)
    {
        auto* file = static_cast<TemporaryFile*>(closure);
        while (length > 0) {
            auto written = ::write(file->m_fd, data, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                file->m_error = written < 0 ? errno : ENOSPC;
                return CAIRO_STATUS_WRITE_ERROR;
            }
            data += written;
            length -= unsigned(written);
        }
        return CAIRO_STATUS_SUCCESS;
    }

    // Makes the file whole on disk and gives it its name.
    bool commit(std::string const& path)
    {
        if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0
            || ::rename(m_path.c_str(), path.c_str()) != 0) {
            m_error = errno;
            return false;
        }
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    int m_fd { -1 };
    int m_error { 0 };
};

void drawInto(
    cairo_surface_t* surface, double height, double scale, Size size, ChartFile::Drawing const& draw)
{
    auto* cairo = cairo_create(surface);
    // Points, y upward, as the drawing layer reads coordinates.
    cairo_translate(cairo, 0, height);
    cairo_scale(cairo, scale, -scale);
    {
        GraphicsContext context(cairo);
        GraphicsContext::ScopedCurrent current(context);
        draw({ 0, 0, size.width, size.height });
    }
    cairo_destroy(cairo);
}

// Writes an image surface as PNG the way cairo_surface_write_to_png_stream()
// does (8 bits a channel; RGB when every pixel is opaque, else RGBA with the
// colours unpremultiplied as cairo does), but compressed for speed: each
// row as its difference from the row above, run-length coded. A graph's
// rows repeat themselves, so the file is about as small as zlib's default
// makes it, written several times faster.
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

cairo_status_t writePNG(cairo_surface_t* surface, cairo_write_func_t write, void* closure)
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

} // namespace

std::optional<ChartFile::Format> ChartFile::formatForPath(std::string_view path)
{
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "png")
        return Format::PNG;
    if (extension == "svg")
        return Format::SVG;
    if (extension == "pdf")
        return Format::PDF;
    return std::nullopt;
}

ErrorOr<void> ChartFile::checkSize(Size size, float scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return Error("the scale must be a number above 0");
    double width = std::ceil(double(size.width) * scale);
    double height = std::ceil(double(size.height) * scale);
    if (!(width >= 1) || !(height >= 1))
        return Error("the picture must be at least one pixel wide and high");
    if (width > maximumSide || height > maximumSide)
        return Error("the picture would be " + std::to_string(int64_t(width)) + " by "
            + std::to_string(int64_t(height)) + " pixels; a side can have at most "
            + std::to_string(maximumSide));
    if (width * height > double(maximumPixels))
        return Error("the picture would have " + std::to_string(int64_t(width * height)) + " pixels; at most "
            + std::to_string(maximumPixels) + " are drawn");
    return {};
}

ErrorOr<void> ChartFile::write(
    std::string const& path, Format format, Size size, float scale, Drawing const& draw)
{
    if (auto checked = checkSize(size, scale); checked.isError())
        return std::move(checked.error().inFile(path));
    TemporaryFile file(path);
    if (!file.isOpen())
        return std::move(Error::fromErrno(file.error()).withContext("cannot write the picture").inFile(path));
    cairo_surface_t* surface = nullptr;
    auto written = CAIRO_STATUS_SUCCESS;
    switch (format) {
    case Format::PNG: {
        int width = int(std::ceil(size.width * scale));
        int height = int(std::ceil(size.height * scale));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        drawInto(surface, height, scale, size, draw);
        cairo_surface_flush(surface);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
            written = writePNG(surface, TemporaryFile::write, &file);
        break;
    }
    case Format::SVG:
        surface = cairo_svg_surface_create_for_stream(TemporaryFile::write, &file, size.width, size.height);
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
        drawInto(surface, size.height, 1, size, draw);
        break;
    case Format::PDF:
        surface = cairo_pdf_surface_create_for_stream(TemporaryFile::write, &file, size.width, size.height);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "quorvel-graph");
        drawInto(surface, size.height, 1, size, draw);
        break;
    }
    cairo_surface_finish(surface);
    auto status = written != CAIRO_STATUS_SUCCESS ? written : cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (file.error())
        return std::move(Error::fromErrno(file.error()).withContext("cannot write the picture").inFile(path));
    if (status != CAIRO_STATUS_SUCCESS)
        return std::move(
            Error(std::string("cannot draw the picture: ") + cairo_status_to_string(status)).inFile(path));
    if (!file.commit(path))
        return std::move(Error::fromErrno(file.error()).withContext("cannot write the picture").inFile(path));
    return {};
}

} // namespace Charts
