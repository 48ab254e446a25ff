/*
 * Finds pictures by name or path, reads them when first needed and draws them through the current
 * context or as a repeating pattern. A process-wide registry under a mutex maps names to shared
 * images. The size is read from the file's header alone, while pixels are decoded separately into
 * cairo surfaces, one for the plain file and one for its "@2x" companion. Each of these reads runs
 * once per image, and its outcome, failure included, is kept. Drawing picks the surface by the
 * device scale and maps its downward rows to y-up user space.
 */
#include "Image.h"
#include "Bitmap.h"
#include "GraphicsContext.h"
#include <algorithm>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <platform/base/Bundle.h>
#include <platform/base/FileManager.h>
#include <platform/base/StringUtils.h>
#include <platform/base/SystemLog.h>
#include <span>
#include <unordered_map>

using namespace Base;

namespace Gfx {

namespace {

struct Registry {
    // Guards the map and also each image's m_name, which setName() writes and name() reads under
    // it.
    std::mutex mutex;
    // The map holds strong references, so a registered image outlives its other owners.
    std::unordered_map<std::string, std::shared_ptr<Image>> images;
};

Registry& registry()
{
    static Registry registry;
    return registry;
}

// "dir/name.ext" → "dir/name@2x.ext".
std::string doubleScalePath(std::string const& path)
{
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/name" becomes "a.b/name@2x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "@2x";
    return path.substr(0, dot) + "@2x" + path.substr(dot);
}

// The gdk-pixbuf loader for the picture's format, told by its first bytes.
char const* loaderTypeOf(std::span<uint8_t const> bytes)
{
    static constexpr uint8_t png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    static constexpr uint8_t tiffLittle[] = { 'I', 'I', 42, 0 };
    static constexpr uint8_t tiffBig[] = { 'M', 'M', 0, 42 };
    auto startsWith = [&](std::span<uint8_t const> magic) {
        // The size is checked first, so a file shorter than the signature is not read past its
        // end.
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (startsWith(png))
        return "png";
    if (startsWith(tiffLittle) || startsWith(tiffBig))
        return "tiff";
    return nullptr;
}

struct Header {
    int width { 0 };
    int height { 0 };
    // Set by the caller to have the loader stop once the size is known.
    bool headerOnly { false };
    // Set by sizePrepared(), whether the header was enough or the size was refused; readPicture()
    // tells the two apart by the size.
    bool stopped { false };
};

// Called with the picture's size before its pixels are decoded; a size of
// zero makes the loader stop there.
void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto& header = *static_cast<Header*>(data);
    header.width = width;
    header.height = height;
    // The sign is tested before the casts, and the product is taken in 64 bits, where two positive
    // ints cannot overflow.
    bool tooLarge = width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > Bitmap::maxPixelCount;
    if (header.headerOnly || tooLarge) {
        header.stopped = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

std::string pixelCountLimit()
{
    // The shift divides by 1048576, so a limit of 1 << 26 pixels reads as 64.
    return std::to_string(Bitmap::maxPixelCount >> 20) + "-megapixel limit";
}

// The picture's size and, unless only the header is asked for, its pixels.
// The caller unreferences the pixels.
ErrorOr<GdkPixbuf*> readPicture(std::string const& path, Header& header)
{
    auto bytes = FileManager::readFile(path, Image::maxFileBytes);
    if (bytes.isError())
        return std::move(bytes).error();
    auto const* type = loaderTypeOf(*bytes);
    if (!type)
        return std::move(Error("not a PNG or TIFF picture").inFile(path));
    GError* error = nullptr;
    // Naming the type keeps gdk-pixbuf to the format recognised above instead of letting it choose
    // a loader itself.
    auto* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (!loader) {
        Error failure(error ? error->message : "no loader for the picture");
        if (error)
            g_error_free(error);
        return std::move(failure.inFile(path));
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &header);
    // Fed in pieces, so that reading stops at the header when that is enough.
    constexpr size_t piece = 64 << 10;
    bool written = true;
    // The callback sets header.stopped during a write, which ends the loop before the next piece.
    for (size_t at = 0; at < bytes->size() && written && !header.stopped; at += piece) {
        auto length = std::min(piece, bytes->size() - at);
        written = gdk_pixbuf_loader_write(loader, bytes->data() + at, length, &error);
    }
    // A loader must be closed before its last reference goes. After a failed write the error is
    // already set, and GLib does not allow a second one to be stored over it, so null is passed.
    bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* pixbuf = nullptr;
    if (closed && written && !header.stopped) {
        // The loader owns this pixbuf; the extra reference lets it survive the loader's release
        // below.
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf)
            g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    // Copied out before the error is freed. A deliberate stop may also leave an error here, which
    // the header-only return below ignores.
    std::string reason = error ? error->message : "not a readable picture";
    if (error)
        g_error_free(error);
    if (header.stopped && header.width > 0 && header.height > 0
        && uint64_t(header.width) * uint64_t(header.height) > Bitmap::maxPixelCount)
        return std::move(Error(std::to_string(header.width) + " × " + std::to_string(header.height)
            + " pixels, more than the " + pixelCountLimit())
                             .inFile(path));
    // The one case of success without pixels; a caller that did not ask for the header alone gets
    // a pixbuf or an error.
    if (header.headerOnly && header.stopped && header.width > 0 && header.height > 0)
        return nullptr;
    if (!pixbuf)
        return std::move(Error(reason).inFile(path));
    return pixbuf;
}

} // namespace

QUORVEL_DEFINE_CLASS(Image, "NSImage", Never)

Image::Image(std::string path)
    : m_path(std::move(path))
{ }

Image::~Image()
{
    if (m_bitmap.surface)
        cairo_surface_destroy(m_bitmap.surface);
    if (m_doubleBitmap.surface)
        cairo_surface_destroy(m_doubleBitmap.surface);
}

std::shared_ptr<Image> Image::imageNamed(std::string const& name)
{
    if (name.empty())
        return nullptr;
    auto& [mutex, images] = registry();
    {
        // Looked up before the path checks, so a name registered through setName() is found even
        // if it contains a slash. The lock ends with this block because setName() takes the same
        // mutex, which is not recursive.
        std::lock_guard lock(mutex);
        if (auto it = images.find(name); it != images.end())
            return it->second;
    }
    // A name is never a path: "../x" must not reach outside the images folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return nullptr;
    auto path = Bundle::mainBundle().resourcePath() + "/images/" + name + ".png";
    if (!FileManager::fileExistsAtPath(path) || FileManager::isDirectoryAtPath(path))
        return nullptr;
    auto image = std::make_shared<Image>(path);
    // Another thread may have registered the name meanwhile; the first one
    // registered stays, so every caller gets the same image.
    setName(image, name);
    std::lock_guard lock(mutex);
    return images.at(name);
}

std::shared_ptr<Image> Image::createByReferencingFile(std::string path)
{
    if (path.empty())
        return nullptr;
    return std::make_shared<Image>(std::move(path));
}

bool Image::setName(std::shared_ptr<Image> const& image, std::string const& name)
{
    if (!image || name.empty())
        return false;
    auto& [mutex, images] = registry();
    std::lock_guard lock(mutex);
    // try_emplace leaves an existing entry alone. Setting a name again succeeds for the image that
    // already has it and fails for another; an image given several new names reports the latest.
    auto [it, inserted] = images.try_emplace(name, image);
    if (!inserted)
        return it->second == image;
    image->m_name = name;
    return true;
}

std::string Image::name() const
{
    std::lock_guard lock(registry().mutex);
    return m_name;
}

Size Image::size() const
{
    // Only the header is read, without a log line. If that fails, the size stays as it was and
    // later calls do not try again.
    std::call_once(m_sizeRead, [this] {
        Header header;
        header.headerOnly = true;
        // In units of the plain file's pixels; the "@2x" file plays no part in the size.
        if (auto read = readPicture(m_path, header); !read.isError())
            m_size = { float(header.width), float(header.height) };
    });
    return m_size;
}

bool Image::isValid() const
{
    return size().width > 0 && size().height > 0;
}

void Image::load(Bitmap& bitmap, std::string const& path, double scale, bool reportFailure)
{
    Header header;
    auto read = readPicture(path, header);
    if (read.isError()) {
        if (reportFailure)
            SystemLog::write("Image " + terminalText(read.error().file())
                + " cannot be read: " + terminalText(read.error().message()));
        return;
    }
    // Not null here, since the header alone was not asked for; this function now holds the
    // reference and must release it on every path.
    auto* pixbuf = read.value();
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar const* source = gdk_pixbuf_read_pixels(pixbuf);
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // The loop below reads at least three one-byte channels per pixel, so other layouts leave the
    // bitmap empty. cairo reports a failed creation through the status of a surface that must
    // still be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8
        || channels < 3) {
        cairo_surface_destroy(surface);
        g_object_unref(pixbuf);
        return;
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or
    // it may go on using older contents.
    cairo_surface_flush(surface);
    unsigned char* destination = cairo_image_surface_get_data(surface);
    int destinationStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride, as both libraries may pad them. The offsets are computed in
        // size_t so that a large picture does not overflow int.
        auto const* in = source + size_t(y) * size_t(sourceStride);
        auto* out = reinterpret_cast<uint32_t*>(destination + size_t(y) * size_t(destinationStride));
        for (int x = 0; x < width; ++x, in += channels) {
            uint32_t alpha = hasAlpha ? in[3] : 255;
            // cairo keeps colours premultiplied by alpha.
            auto premultiply = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
            // ARGB32 is a native-endian word, so it is built by shifts rather than byte by byte. A
            // component of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            out[x] = alpha << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    g_object_unref(pixbuf);
    // Set only once the pixels are complete; a null surface is how bitmapForScale() recognises a
    // failed load.
    bitmap.surface = surface;
    bitmap.scale = scale;
}

Image::Bitmap const* Image::bitmapForScale(double deviceScale) const
{
    // A missing or unreadable "@2x" file is passed over silently in favour of the plain one, whose
    // failure is logged. Since call_once does not repeat, a file added later is not noticed by
    // this image.
    if (deviceScale >= 1.5) {
        auto path = doubleScalePath(m_path);
        std::call_once(m_doubleBitmap.loaded, [&] {
            if (FileManager::fileExistsAtPath(path))
                load(m_doubleBitmap, path, 2, false);
        });
        if (m_doubleBitmap.surface)
            return &m_doubleBitmap;
    }
    std::call_once(m_bitmap.loaded, [&] { load(m_bitmap, m_path, 1, true); });
    return m_bitmap.surface ? &m_bitmap : nullptr;
}

void Image::drawInRect(
    Rect const& into, Rect const& from, CompositingOperation operation, float fraction) const
{
    auto* context = GraphicsContext::currentContext();
    if (!context || into.isEmpty())
        return;
    // Fetched before the state is saved, so a picture that cannot be read returns with nothing to
    // undo.
    auto* bitmap = bitmapForScale(context->graphicsPort().deviceScale());
    if (!bitmap)
        return;
    auto* cairo = context->cairo();
    double pixelWidth = cairo_image_surface_get_width(bitmap->surface);
    double pixelHeight = cairo_image_surface_get_height(bitmap->surface);
    // Dividing by the bitmap's scale gives user units: a double bitmap 200 pixels wide is 100
    // units wide, so a source rectangle means the same area in either bitmap.
    double width = pixelWidth / bitmap->scale;
    double height = pixelHeight / bitmap->scale;
    Rect source = from.isEmpty() ? Rect(0, 0, float(width), float(height)) : from;

    auto& port = context->graphicsPort();
    port.saveGState();
    cairo_new_path(cairo);
    cairo_rectangle(cairo, into.x(), into.y(), into.width(), into.height());
    cairo_clip(cairo);
    // Asked after clipping to the target, so only its visible pixels are charged.
    if (!port.takePixelsForClip()) {
        port.restoreGState();
        return;
    }
    // A copy replaces the destination with the picture at its opacity
    // fraction; cairo's own copy would blend the two by the fraction.
    if (operation == CompositingOperation::Copy) {
        // The clear stays within the clip set above, so only the target rectangle is emptied
        // before the picture goes over it.
        cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cairo);
        operation = CompositingOperation::SourceOver;
    }
    port.setCompositingOperation(operation);
    // These three steps put the source rectangle's origin on the target's origin and stretch it to
    // the target's size: a source 100 wide drawn into 50 is scaled by 0.5.
    cairo_translate(cairo, into.x(), into.y());
    cairo_scale(cairo, into.width() / source.width(), into.height() / source.height());
    cairo_translate(cairo, -source.x(), -source.y());
    // The bitmap's rows run downward from its top edge.
    cairo_translate(cairo, 0, height);
    // For a double bitmap 200 pixels high, height is 100: row 0 lands at y 100 and the bottom edge
    // at 100 - 200 / 2 = 0.
    cairo_scale(cairo, 1 / bitmap->scale, -1 / bitmap->scale);
    // Set after the transformations, because cairo fixes a source to the user space in force when
    // it is set.
    cairo_set_source_surface(cairo, bitmap->surface, 0, 0);
    // Scaled pictures are smoothed; their edges repeat the edge pixels
    // rather than fading into transparency.
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    // The clip keeps the repeated edge from being painted outside the target rectangle.
    cairo_pattern_set_extend(cairo_get_source(cairo), CAIRO_EXTEND_PAD);
    if (fraction >= 1)
        cairo_paint(cairo);
    else
        cairo_paint_with_alpha(cairo, std::max(0.0f, fraction));
    port.restoreGState();
}

// The caller owns the returned pattern and must destroy it; the pattern holds its own reference to
// the surface.
cairo_pattern_t* Image::createPattern(double deviceScale) const
{
    auto* bitmap = bitmapForScale(deviceScale);
    if (!bitmap)
        return nullptr;
    auto* pattern = cairo_pattern_create_for_surface(bitmap->surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t matrix;
    // Pattern space is the bitmap's pixels, rows downward; user space is y-up.
    cairo_matrix_init_scale(&matrix, bitmap->scale, -bitmap->scale);
    cairo_pattern_set_matrix(pattern, &matrix);
    return pattern;
}

std::string Image::description() const
{
    return "<Image " + name() + ": " + m_path + ">";
}

} // namespace Gfx
