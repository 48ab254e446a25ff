#include "tests/support/TemporaryFolder.h"
#include "tests/support/Canvas.h"
#include <array>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <platform/base/Bundle.h>
#include <platform/base/FileManager.h>
#include <platform/base/SystemLog.h>
#include <platform/gfx/Image.h>
#include <string>
#include <thread>
#include <vector>

using namespace Base;
using namespace Gfx;

namespace {

struct RGBA {
    uint8_t r, g, b, a;
};

// Writes a picture of the given rows (top row first) as PNG or TIFF.
void writePicture(std::string const& path, std::vector<std::vector<RGBA>> const& rows, char const* type)
{
    int height = int(rows.size());
    int width = int(rows[0].size());
    auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    auto* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto const& p = rows[size_t(y)][size_t(x)];
            auto* out = pixels + y * stride + x * 4;
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
            out[3] = p.a;
        }
    }
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr)) << path;
    g_object_unref(pixbuf);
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

        Canvas canvas({ 20, 20 });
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
    image->drawInRect({ 0, 0, 10, 10 }, { 0, 10, 10, 10 }, CompositingOperation::Copy, 0.5f);
    EXPECT_TRUE(pixelIs(canvas.at(5, 5), { 1, 0, 0, 0.5 })) << "copied at half opacity, replacing white";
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
    auto later = Image::createByReferencingFile(path);
    writePicture(path, { { blue } }, "png");
    {
        Canvas canvas({ 4, 4 });
        missing->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
        missing->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
        EXPECT_TRUE(pixelIs(canvas.at(1, 1), { 0, 0, 0, 0 }));
        later->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1);
        EXPECT_TRUE(pixelIs(canvas.at(1, 1), { 0, 0, 1, 1 })) << "the file is read when the image is drawn";
    }
    SystemLog::setSink({});
    EXPECT_EQ(missing->size(), Size());
    EXPECT_FALSE(missing->isValid());
    ASSERT_EQ(lines.size(), 1u) << "one line for the missing file";
    EXPECT_NE(lines[0].find("missing.png"), std::string::npos);
}

TEST(Image, DoubleScaleFileIsDrawnWhereAPointSpansTwoPixels)
{
    TemporaryFolder folder;
    writePicture(folder.path() + "/mark.png", { { red } }, "png");
    writePicture(folder.path() + "/mark@2x.png", { { green, green }, { green, green } }, "png");
    auto image = Image::createByReferencingFile(folder.path() + "/mark.png");
    EXPECT_EQ(image->size(), Size(1, 1));
    Canvas single({ 1, 1 }, 1);
    image->drawInRect({ 0, 0, 1, 1 }, {}, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(pixelIs(single.at(0, 0), { 1, 0, 0, 1 }));
    Canvas twice({ 1, 1 }, 2);
    image->drawInRect({ 0, 0, 1, 1 }, {}, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(pixelIs(twice.at(1, 1), { 0, 1, 0, 1 }));
}

TEST(Image, NamedImagesFromBundleAndRegistry)
{
    auto unknown = Image::imageNamed("unknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->path(), (Bundle::mainBundle().resourcePath() + "/images/") + "unknown.png");
    EXPECT_EQ(Image::imageNamed("unknown"), unknown) << "registered on first use";

    EXPECT_FALSE(Image::imageNamed("no-such-image"));
    EXPECT_FALSE(Image::imageNamed(""));
    EXPECT_FALSE(Image::imageNamed("../images/unknown")) << "names are not paths";
    EXPECT_FALSE(Image::setName(Image::createByReferencingFile("/tmp/x.png"), ""));
    EXPECT_FALSE(Image::createByReferencingFile(""));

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
        std::array<std::jthread, 4> threads;
        for (size_t i = 0; i < threads.size(); ++i)
            threads[i] = std::jthread([&found, i] { found[i] = Image::imageNamed("desktop"); });
    }
    ASSERT_TRUE(found[0]);
    for (auto const& image : found)
        EXPECT_EQ(image, found[0]);
}
