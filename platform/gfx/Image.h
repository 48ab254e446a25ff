#pragma once

#include "CompositingOperation.h"
#include "Rect.h"
#include <cairo.h>
#include <cstdint>
#include <memory>
#include <mutex>
#include <platform/base/Object.h>
#include <string>

namespace Gfx {

// A picture drawn from a file (PNG or TIFF, read through gdk-pixbuf),
// referred to by its path and read when it is first drawn. A file
// "name@2x.ext" beside it is drawn instead where one point spans two or more
// device pixels. An image whose file cannot be read draws nothing and says
// so in the log, once.
//
// Pictures are read like every other file: regular files only, of at most
// maxFileBytes, taken as PNG or TIFF by their first bytes whatever their
// name, and refused from their header, before any pixel is decoded, when
// they hold more than Bitmap::maxPixelCount pixels.
//
// Named images: the program's own images are the "<name>.png" files in the
// main bundle's "images" folder, found on first use; other images are
// registered under a name with setName(). A taken name is never given to a
// second image, so the image registered first under a name stays for the
// life of the program.
//
// Images are shared and may be used from any thread; the registry of named
// images lives for the whole process.
class Image final : public Base::Object {
    QUORVEL_CLASS(Image, Base::Object)

public:
    static constexpr uint64_t maxFileBytes = uint64_t(64) << 20;

    // The registered image of that name, else the bundle's "<name>.png",
    // registered on the way; nothing when there is neither.
    static std::shared_ptr<Image> imageNamed(std::string const& name);
    // An image of the file at the path, not read yet. Nothing for an empty path.
    static std::shared_ptr<Image> createByReferencingFile(std::string path);
    // Registers the image under the name. False, and nothing changed, when
    // the name is empty or already names another image.
    static bool setName(std::shared_ptr<Image> const&, std::string const& name);

    explicit Image(std::string path);
    ~Image() override;
    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;

    std::string name() const;
    std::string const& path() const { return m_path; }

    // The size in points (one point per pixel of the 1x file); zero when the
    // file cannot be read or is refused. Decodes only the file's header.
    Size size() const;
    // True when the file can be read as a picture.
    bool isValid() const;

    // Draws the part `from` of the image (in the image's own points, origin
    // at its bottom left; an empty rectangle means the whole image) into
    // `into` in the current graphics context, with the operation and the
    // opacity fraction.
    void drawInRect(Rect const& into, Rect const& from, CompositingOperation, float fraction) const;
    // A repeating pattern of the image in user space, for pattern colours;
    // nothing when the file cannot be read. The caller destroys it.
    cairo_pattern_t* createPattern(double deviceScale) const;

    std::string description() const override;

private:
    struct Bitmap {
        std::once_flag loaded;
        cairo_surface_t* surface { nullptr };
        double scale { 1 };
    };
    // The pixels for a device scale, read on first use; null when unreadable.
    Bitmap const* bitmapForScale(double deviceScale) const;
    static void load(Bitmap&, std::string const& path, double scale, bool reportFailure);

    std::string m_path;
    std::string m_name;
    mutable std::once_flag m_sizeRead;
    mutable Size m_size;
    mutable Bitmap m_bitmap;
    mutable Bitmap m_doubleBitmap;
};

} // namespace Gfx
