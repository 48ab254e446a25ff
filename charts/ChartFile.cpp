/*
 * Renders a drawing function through a cairo surface into a temporary file, then renames that file
 * to the requested path. The size is checked first, then the file is opened, the surface drawn and
 * finished, and the errors examined; commit comes last, because finishing can still send bytes to
 * the file. Cairo and the PNG encoder deliver their output to TemporaryFile::write, which keeps
 * the system's error number for the final message. A return before a successful commit leaves the
 * clean-up to the TemporaryFile destructor.
 */
#include "ChartFile.h"
#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gfx/PNGEncoder.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
        // Staying in the target's folder keeps the later rename within one directory: "out/a.png"
        // gives "out/.a.png.XXXXXX", whose X's mkostemp replaces in place.
        m_path = folder + "." + name + ".XXXXXX";
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno;
            // No file was made, so the destructor must find no name to unlink.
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
    // A copy would close the same descriptor and unlink the same name a second time.
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; }

    // The stream callback; closure is the TemporaryFile. One ::write may take only part of the
    // data, so it loops until all is written, and starts again after an interrupting signal.
    static cairo_status_t write(void* closure, unsigned char const* data, unsigned int length)
    {
        auto* file = static_cast<TemporaryFile*>(closure);
        while (length > 0) {
            auto written = ::write(file->m_fd, data, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write of 0 bytes sets no errno, so it is recorded as a full disk; otherwise
                // error() would stay 0 and the failure would lose its cause.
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
        // The order matters: the data reaches the disk before the name points to it. The exchange
        // sets m_fd to -1 even if close fails, so the destructor doesn't close it again.
        if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0
            || ::rename(m_path.c_str(), path.c_str()) != 0) {
            m_error = errno;
            return false;
        }
        // The temporary name no longer exists after the rename; clearing it keeps the destructor
        // from unlinking it.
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
    // Together with the translation, y lands at height - scale * y: with height 200 and scale 2, y
    // 0 falls on device row 200, the bottom, and y 100 on row 0, the top.
    cairo_scale(cairo, scale, -scale);
    {
        // The inner scope ends the context's use of cairo before cairo_destroy.
        GraphicsContext context(cairo);
        GraphicsContext::ScopedCurrent current(context);
        draw({ 0, 0, size.width, size.height });
    }
    cairo_destroy(cairo);
}

} // namespace

std::optional<ChartFile::Format> ChartFile::formatForPath(std::string_view path)
{
    auto dot = path.rfind('.');
    // A dot in a folder's name is no extension: in "a.b/c" a slash follows the last dot, so there
    // is no format.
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
    // Written as a negation so that NaN, which fails every ordering comparison, is refused too.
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
    // Both sides can pass and the product still fail: 8000 by 8000 is exactly the limit and
    // passes, 10000 by 10000 does not.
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
        // The image is drawn at device scale, while the SVG and PDF cases pass 1, as their
        // surfaces are already measured in points.
        drawInto(surface, height, scale, size, draw);
        cairo_surface_flush(surface);
        // The encoder's status is kept in written, apart from the surface's own, so that either
        // failure is reported below.
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
            written = PNGEncoder::write(surface, TemporaryFile::write, &file);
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
    // Finishing makes cairo emit what remains of an SVG or PDF through the callback, so both error
    // checks have to follow it.
    cairo_surface_finish(surface);
    auto status = written != CAIRO_STATUS_SUCCESS ? written : cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Checked before status, since the system's error says more than cairo's general write error.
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
