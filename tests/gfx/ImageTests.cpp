/*
 * Checks how pictures are found, read, drawn and refused. The helpers either save real pictures
 * through gdk-pixbuf or build, byte by byte, files whose header claims a size that their data does
 * not fill. An image made from a path reads nothing yet, so a bad file shows only once the image
 * is measured or drawn: as an empty size, an invalid state and one log line. Tests that count
 * those lines install a log sink which refers to a local vector, and take it out again before the
 * vector goes. Drawing lands on the canvas made last.
 */
#include "tests/support/Canvas.h"
#include "tests/support/TemporaryFolder.h"
#include <array>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <platform/base/Bundle.h>
#include <platform/base/FileManager.h>
#include <platform/base/SystemLog.h>
#include <platform/gfx/Image.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Base;
using namespace Gfx;

namespace {

// One pixel with straight, not premultiplied, alpha, in the byte order gdk-pixbuf uses.
struct RGBA {
    uint8_t r, g, b, a;
};

// Writes a picture of the given rows (top row first) as PNG or TIFF.
void writePicture(std::string const& path, std::vector<std::vector<RGBA>> const& rows, char const* type)
{
    int height = int(rows.size());
    // The first row sets the width, so there must be at least one row and the others must be no
    // shorter.
    int width = int(rows[0].size());
    auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    auto* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto const& p = rows[size_t(y)][size_t(x)];
            // Rows can be padded at their end, so each one starts at y × stride and not at y ×
            // width × 4.
            auto* out = pixels + y * stride + x * 4;
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
            out[3] = p.a;
        }
    }
    // A failure here ends only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr)) << path;
    g_object_unref(pixbuf);
}

// The bytes of a file whose header declares a picture of width × height,
// with a few bytes of pixels after it: PNG (a good IHDR, the start of an
// IDAT chunk) or TIFF (one 8-bit grey strip).
std::string declaredPicture(char const* type, uint32_t width, uint32_t height)
{
    // PNG stores its numbers with the highest byte first: 20000, or 0x4e20, becomes 00 00 4e 20.
    auto bigEndian = [](std::string& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char(value >> shift & 0xff);
    };
    // TIFF fields come in two widths, hence the byte count: 256 in 2 bytes becomes 00 01.
    auto littleEndian = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char(value >> (8 * i) & 0xff);
    };
    std::string out;
    if (std::string_view(type) == "png") {
        // The CRC-32 that PNG asks for, worked out bit by bit without a table. A wrong sum could
        // get the file refused as damaged before its size was looked at.
        auto crc = [](std::string_view bytes) {
            uint32_t value = 0xffffffff;
            for (auto byte : bytes) {
                value ^= uint8_t(byte);
                for (int bit = 0; bit < 8; ++bit)
                    value = value & 1 ? 0xedb88320 ^ (value >> 1) : value >> 1;
            }
            return ~value;
        };
        // The length counts the data alone, while the checksum covers the name and the data. Both
        // follow from the PNG format.
        auto chunk = [&](std::string_view name, std::string const& data) {
            bigEndian(out, uint32_t(data.size()));
            std::string body = std::string(name) + data;
            out += body;
            bigEndian(out, crc(body));
        };
        out = "\x89PNG\r\n\x1a\n";
        std::string header;
        bigEndian(header, width);
        bigEndian(header, height);
        // The length is given because the string holds zero bytes and would otherwise end after
        // two. With it the header is 4 + 4 + 5 = 13 bytes, as PNG demands.
        header += std::string("\x08\x06\x00\x00\x00", 5);
        chunk("IHDR", header);
        // No closing chunk follows, so a reader that went on to decode would run out of data.
        chunk("IDAT", std::string("\x78\x9c\x62\x00\x00", 5));
        return out;
    }
    // "II" marks a little-endian TIFF. The 8 written next is the offset of the directory, which
    // starts right behind these 4 + 4 bytes.
    out = std::string("II*\0", 4);
    littleEndian(out, 8, 4);
    // One directory entry, which takes 12 bytes in the file: tag, kind, a count that is 1 for each
    // entry here, and the value.
    struct Entry {
        uint16_t tag, kind;
        uint32_t value;
    };
    // TIFF wants the entries sorted by tag. The product of width and height is taken in 32 bits:
    // 9000 × 9000 = 81000000 fits, but sides of 65536 each would wrap to 0.
    Entry const entries[] = { { 256, 4, width }, { 257, 4, height }, { 258, 3, 8 }, { 259, 3, 1 },
        { 262, 3, 1 }, { 273, 4, 8 }, { 277, 3, 1 }, { 278, 4, height }, { 279, 4, width * height } };
    littleEndian(out, uint32_t(std::size(entries)), 2);
    for (auto const& entry : entries) {
        // The value is written as 4 bytes even for the 16-bit kind 3. In little-endian order its
        // low bytes come first, which is where a reader looks for a short value.
        littleEndian(out, entry.tag, 2);
        littleEndian(out, entry.kind, 2);
        littleEndian(out, 1, 4);
        littleEndian(out, entry.value, 4);
    }
    // A next-directory offset of 0 ends the list, so the file holds a single picture.
    littleEndian(out, 0, 4);
    out += std::string(64, '\0');
    return out;
}

constexpr RGBA red { 255, 0, 0, 255 };
constexpr RGBA green { 0, 255, 0, 255 };
constexpr RGBA blue { 0, 0, 255, 255 };
constexpr RGBA white { 255, 255, 255, 255 };

// A square of four coloured quarters, n pixels each way: red and green on
// top, blue and white below.
std::vector<std::vector<RGBA>> quarters(int n)
{
    std::vector<std::vector<RGBA>> rows;
    // The whole picture is 2n pixels each way, with row 0 at the top: quarters(5) gives 10 × 10.
    for (int y = 0; y < 2 * n; ++y) {
        rows.emplace_back();
        for (int x = 0; x < 2 * n; ++x)
            rows.back().push_back(y < n ? (x < n ? red : green) : (x < n ? blue : white));
    }
    return rows;
}

} // namespace

TEST(Image, DrawsPNGAndTIFFTheRightWayUp)
{
    TemporaryFolder folder;
    for (char const* type : { "png", "tiff" }) {
        auto path = folder.path() + "/quarters." + type;
        writePicture(path, quarters(5), type);
        auto image = Image::createByReferencingFile(path);
        EXPECT_EQ(image->size(), Size(10, 10)) << type;

        // The canvas is twice the size of the image, so each quarter covers 10 × 10 pixels. Its y
        // axis runs up while the rows of the file run down, so a picture drawn upside down would
        // show blue at (2, 17).
        Canvas canvas({ 20, 20 });
        // An empty source rectangle stands for the whole image.
        image->drawInRect({ 0, 0, 20, 20 }, {}, CompositingOperation::SourceOver, 1);
        EXPECT_TRUE(pixelIs(canvas.at(2, 17), { 1, 0, 0, 1 })) << type << ": the top-left quarter";
        EXPECT_TRUE(pixelIs(canvas.at(17, 17), { 0, 1, 0, 1 })) << type;
        EXPECT_TRUE(pixelIs(canvas.at(2, 2), { 0, 0, 1, 1 })) << type << ": the bottom-left quarter";
        EXPECT_TRUE(pixelIs(canvas.at(17, 2), { 1, 1, 1, 1 })) << type;
    }
}

TEST(Image, DrawsAPartWithAnOperationAndAFraction)
{
    TemporaryFolder folder;
    auto path = folder.path() + "/quarters.png";
    writePicture(path, quarters(10), "png");
    auto image = Image::createByReferencingFile(path);

    Canvas canvas({ 10, 10 });
    // The bottom-right quarter of the image, in its own non-flipped points.
    image->drawInRect({ 0, 0, 10, 10 }, { 10, 0, 10, 10 }, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(pixelIs(canvas.at(5, 5), { 1, 1, 1, 1 }));
    // The source rectangle starts at y = 10 of 20 and so takes the upper left quarter, which is
    // red. Blending it at half opacity would have left the white beneath showing through and the
    // alpha at 1.
    image->drawInRect({ 0, 0, 10, 10 }, { 0, 10, 10, 10 }, CompositingOperation::Copy, 0.5f);
    EXPECT_TRUE(pixelIs(canvas.at(5, 5), { 1, 0, 0, 0.5 })) << "copied at half opacity, replacing white";
    // At fraction 0 the drawing adds nothing, so the pixel stays as the copy left it.
    image->drawInRect({ 0, 0, 10, 10 }, { 0, 10, 10, 10 }, CompositingOperation::SourceOver, 0);
    EXPECT_TRUE(pixelIs(canvas.at(5, 5), { 1, 0, 0, 0.5 }));
}

TEST(Image, IsReadWhenFirstDrawnAndAMissingFileDrawsNothing)
{
    TemporaryFolder folder;
    auto path = folder.path() + "/later.png";
    std::vector<std::string> lines;
    SystemLog::setSink([&](std::string_view line) { lines.emplace_back(line); });

    auto missing = Image::createByReferencingFile(folder.path() + "/missing.png");
    // The image is made before its file is written, so one that read its file on creation would
    // find nothing.
    auto later = Image::createByReferencingFile(path);
    writePicture(path, { { blue } }, "png");
    {
        Canvas canvas({ 4, 4 });
        missing->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
        // Drawn a second time on purpose: the failed read must be remembered, or a second line
        // would be logged.
        missing->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
        EXPECT_TRUE(pixelIs(canvas.at(1, 1), { 0, 0, 0, 0 }));
        later->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
        EXPECT_TRUE(pixelIs(canvas.at(1, 1), { 0, 0, 1, 1 })) << "the file is read when the image is drawn";
    }
    // From here on nothing is counted, so the single line expected below comes from the drawing
    // and not from the questions about size and validity.
    SystemLog::setSink({});
    EXPECT_EQ(missing->size(), Size());
    EXPECT_FALSE(missing->isValid());
    ASSERT_EQ(lines.size(), 1u) << "one line for the missing file";
    EXPECT_NE(lines[0].find("missing.png"), std::string::npos);
}

TEST(Image, DoubleScaleFileIsDrawnWhereAPointSpansTwoPixels)
{
    TemporaryFolder folder;
    // The two files differ in colour, so the pixel tells which of them was drawn. Only the path of
    // the plain one is given; the @2x file has to be found beside it.
    writePicture(folder.path() + "/mark.png", { { red } }, "png");
    writePicture(folder.path() + "/mark@2x.png", { { green, green }, { green, green } }, "png");
    auto image = Image::createByReferencingFile(folder.path() + "/mark.png");
    EXPECT_EQ(image->size(), Size(1, 1));
    Canvas single({ 1, 1 }, 1);
    image->drawInRect({ 0, 0, 1, 1 }, {}, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(pixelIs(single.at(0, 0), { 1, 0, 0, 1 }));
    // This canvas now becomes the current one, so the same call draws here. The single point spans
    // 2 × 2 pixels, which the @2x file fills one to one.
    Canvas twice({ 1, 1 }, 2);
    image->drawInRect({ 0, 0, 1, 1 }, {}, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(pixelIs(twice.at(1, 1), { 0, 1, 0, 1 }));
}

TEST(Image, NamedImagesFromBundleAndRegistry)
{
    // Needs images/unknown.png among the resources of the main bundle, just as the name
    // no-such-image must have no file there.
    auto unknown = Image::imageNamed("unknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->path(), (Bundle::mainBundle().resourcePath() + "/images/") + "unknown.png");
    EXPECT_EQ(Image::imageNamed("unknown"), unknown) << "registered on first use";

    EXPECT_FALSE(Image::imageNamed("no-such-image"));
    EXPECT_FALSE(Image::imageNamed(""));
    EXPECT_FALSE(Image::imageNamed("../images/unknown")) << "names are not paths";
    EXPECT_FALSE(Image::setName(Image::createByReferencingFile("/tmp/x.png"), ""));
    EXPECT_FALSE(Image::createByReferencingFile(""));

    // Naming an image does not draw it, so no file has to exist at these paths.
    auto own = Image::createByReferencingFile("/opt/tool/own.png");
    ASSERT_TRUE(Image::setName(own, "test-own-image"));
    EXPECT_EQ(Image::imageNamed("test-own-image"), own);
    EXPECT_EQ(own->name(), "test-own-image");
    auto second = Image::createByReferencingFile("/opt/tool/other.png");
    EXPECT_FALSE(Image::setName(second, "test-own-image")) << "a taken name is never given to a second image";
    EXPECT_EQ(Image::imageNamed("test-own-image"), own);
    EXPECT_EQ(Image::imageNamed("test-own-image")->path(), "/opt/tool/own.png");
}

TEST(Image, ThreadsFindingAnImageShareOne)
{
    std::array<std::shared_ptr<Image>, 4> found;
    {
        // Each thread writes its own slot, so the array needs no lock. The jthreads join when this
        // block ends, which makes sure that all four slots are filled before they are compared.
        std::array<std::jthread, 4> threads;
        for (size_t i = 0; i < threads.size(); ++i)
            threads[i] = std::jthread([&found, i] { found[i] = Image::imageNamed("desktop"); });
    }
    ASSERT_TRUE(found[0]);
    for (auto const& image : found)
        EXPECT_EQ(image, found[0]);
}

// Pictures are read like every other file, and refused from their header
// when they are too large to hold: nothing is decoded, nothing drawn, and the
// log says why.
TEST(Image, HostilePicturesAreRefusedBeforeTheyAreDecoded)
{
    TemporaryFolder folder;
    auto write = [&](std::string const& name, std::string const& bytes) {
        auto path = folder.path() + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    struct Case {
        char const* name;
        std::string path;
        char const* reason;
    };
    auto jpeg = folder.path() + "/photo.png";
    // JPEG data under a .png name: the kind of picture has to be told from the content, not from
    // the extension.
    writePicture(jpeg, quarters(4), "jpeg");
    auto fifo = folder.path() + "/fifo.png";
    // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a reader
    // that did not check the kind of file could hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto sparse = folder.path() + "/sparse.png";
    {
        // The inner block closes the stream first, so its bytes are in the file before truncate
        // stretches it to 1 GiB, mostly a hole that takes no disk space. The header declares just
        // 4 × 4 pixels, which leaves the length of the file as the reason to refuse it.
        std::ofstream(sparse, std::ios::binary) << declaredPicture("png", 4, 4);
        ASSERT_EQ(::truncate(sparse.c_str(), off_t(1) << 30), 0);
    }
    ASSERT_EQ(::mkdir((folder.path() + "/folder.png").c_str(), 0755), 0);
    // The three declared sizes come to 400, 100 and 81 million pixels, each above the limit of
    // 67108864. The second has a short side of only 1000, so it is the area that counts.
    Case const cases[] = {
        { "a PNG of 20000 × 20000", write("wide.png", declaredPicture("png", 20000, 20000)),
            "20000 × 20000 pixels, more than the 64-megapixel limit" },
        { "a PNG of 100000 × 1000", write("long.png", declaredPicture("png", 100000, 1000)),
            "100000 × 1000 pixels, more than the 64-megapixel limit" },
        { "a TIFF of 9000 × 9000", write("wide.tif", declaredPicture("tiff", 9000, 9000)),
            "9000 × 9000 pixels, more than the 64-megapixel limit" },
        { "a JPEG by another name", jpeg, "not a PNG or TIFF picture" },
        { "a FIFO", fifo, "a FIFO, not a regular file" },
        { "a folder", folder.path() + "/folder.png", "a folder, not a file" },
        { "a device", "/dev/zero", "a device, not a regular file" },
        { "a sparse gigabyte", sparse, "larger than 64 MiB" },
    };
    for (auto const& c : cases) {
        std::vector<std::string> lines;
        SystemLog::setSink([&](std::string_view line) { lines.emplace_back(line); });
        auto image = Image::createByReferencingFile(c.path);
        EXPECT_EQ(image->size(), Size()) << c.name;
        EXPECT_FALSE(image->isValid()) << c.name;
        {
            Canvas canvas({ 4, 4 });
            image->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
            EXPECT_TRUE(pixelIs(canvas.at(1, 1), { 0, 0, 0, 0 })) << c.name;
        }
        EXPECT_EQ(image->createPattern(1), nullptr) << c.name;
        SystemLog::setSink({});
        // Size, validity, drawing and pattern all ask for the picture, yet one line is expected:
        // the refusal is kept, not repeated at each use.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.name << ": " << lines[0];
    }

    // Within the budget, a long thin picture draws.
    auto thin = folder.path() + "/thin.png";
    // 9000 is more than 8192, the side of the largest square allowed, but one row of it is only
    // 9000 pixels.
    writePicture(thin, { std::vector<RGBA>(9000, blue) }, "png");
    auto image = Image::createByReferencingFile(thin);
    EXPECT_EQ(image->size(), Size(9000, 1));
    Canvas canvas({ 4, 4 });
    image->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(pixelIs(canvas.at(1, 1), { 0, 0, 1, 1 }));
}

TEST(Image, ALogLineNamesTheFileWithItsControlCharactersEscaped)
{
    TemporaryFolder folder;
    std::vector<std::string> lines;
    SystemLog::setSink([&](std::string_view line) { lines.emplace_back(line); });
    // The name holds the escape sequence that sets a terminal's title, which would take effect if
    // the log line were shown with its raw bytes.
    auto image = Image::createByReferencingFile(folder.path() + "/\x1b]0;owned\x07.png");
    Canvas canvas({ 4, 4 });
    image->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
    SystemLog::setSink({});
    ASSERT_EQ(lines.size(), 1u);
    // The expected text spells the escape out as four plain characters: a backslash, x, 1 and b.
    EXPECT_NE(lines[0].find("/\\x1b]0;owned\\x07.png cannot be read: no such file"), std::string::npos)
        << lines[0];
}
