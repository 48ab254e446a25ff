/*
 * Checks colour conversion, the report made for a colour that has no RGB form, and keyed archives
 * in both directions. One archive test decodes what was encoded here. The others run a Python
 * script that either writes archives for this side to decode or prints what it reads from one made
 * here, so that an encoder and a decoder sharing the same mistake cannot pass together. The script
 * tests need /usr/bin/python3 and the source folder at run time.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <gtest/gtest.h>
#include <platform/base/FileManager.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/Image.h>
#include <string>
#include <vector>

using namespace Base;
using namespace Gfx;

namespace {

std::string const script = QUORVEL_SOURCE_DIR "/tests/gfx/color_archives.py";

// What the script prints, run with the arguments.
std::string runScript(std::vector<std::string> const& arguments)
{
    std::vector<std::string> words { script };
    words.insert(words.end(), arguments.begin(), arguments.end());
    // A failed script is reported with EXPECT_EQ because gtest's fatal assertions need a function
    // returning void. The caller therefore goes on with whatever was printed.
    auto python = ChildProcess::run("/usr/bin/python3", words);
    EXPECT_EQ(python.status, 0) << python.err;
    return python.out;
}

} // namespace

TEST(Color, ConversionToDeviceRGB)
{
    struct Case {
        std::shared_ptr<Color> color;
        float red, green, blue, alpha;
    };
    Case const cases[] = {
        { Color::colorWithCalibratedRed(0.1f, 0.2f, 0.3f, 0.4f), 0.1f, 0.2f, 0.3f, 0.4f },
        { Color::colorWithDeviceRed(0.9f, 0.8f, 0.7f, 1), 0.9f, 0.8f, 0.7f, 1 },
        { Color::colorWithCalibratedWhite(0.25f, 0.5f), 0.25f, 0.25f, 0.25f, 0.5f },
        { Color::colorWithDeviceWhite(1, 1), 1, 1, 1, 1 },
        { Color::clearColor(), 0, 0, 0, 0 },
        { Color::grayColor(), 0.5f, 0.5f, 0.5f, 1 },
    };
    for (auto const& c : cases) {
        auto rgb = c.color->colorUsingColorSpace(Color::Space::DeviceRGB);
        ASSERT_TRUE(rgb) << c.color->description();
        float r, g, b, a;
        ASSERT_TRUE(rgb->getRed(&r, &g, &b, &a));
        EXPECT_EQ(rgb->colorSpace(), Color::Space::DeviceRGB);
        // Compared exactly, without a tolerance: the calibrated 0.1f must come back as the same
        // float in device RGB, and white 0.25 at alpha 0.5 must give 0.25, 0.25, 0.25, 0.5.
        EXPECT_EQ(r, c.red) << c.color->description();
        EXPECT_EQ(g, c.green);
        EXPECT_EQ(b, c.blue);
        EXPECT_EQ(a, c.alpha);
    }
    // -1 is no valid component, so finding it again below shows that a refused read leaves the
    // caller's variable alone.
    float r = -1;
    EXPECT_FALSE(Color::grayColor()->getRed(&r, nullptr, nullptr, nullptr)) << "a white is not read as RGB";
    EXPECT_EQ(r, -1);
    auto pattern = Color::colorWithPatternImage(Image::createByReferencingFile("/nonexistent.png"));
    EXPECT_FALSE(pattern->colorUsingColorSpace(Color::Space::DeviceRGB));
}

TEST(Color, AnUnconvertibleColourIsReportedOnce)
{
    std::vector<std::string> lines;
    SystemLog::setSink([&](std::string_view line) { lines.emplace_back(line); });
    auto pattern = Color::colorWithPatternImage(Image::createByReferencingFile("/nonexistent.png"));
    pattern->reportUnconvertible();
    pattern->reportUnconvertible();
    // The sink refers to the local vector, so it is taken out before the assertions, the first of
    // which can leave the test early.
    SystemLog::setSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot be converted to device RGB"), std::string::npos) << lines[0];
}

TEST(Color, ArchivesRoundTrip)
{
    std::shared_ptr<Color> const colors[] = {
        Color::colorWithCalibratedRed(0.12f, 0.12f, 0.12f, 0.9f),
        Color::colorWithDeviceRed(0.99f, 0.99f, 0.99f, 1),
        Color::colorWithCalibratedWhite(0.5f, 1),
        Color::colorWithDeviceWhite(0, 0.25f),
        Color::colorWithDeviceRed(1.0f / 3, 2.0f / 3, 0.1f, 0.7f),
    };
    for (auto const& color : colors) {
        auto bytes = KeyedArchiver::archivedDataWithRootObject(color.get());
        auto decoded = objectCast<Color>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
        ASSERT_TRUE(decoded) << color->description();
        EXPECT_TRUE(decoded->isEqual(*color)) << decoded->description() << " vs " << color->description();
    }
}

TEST(Color, ArchivesOfThePlatformLayoutDecode)
{
    TemporaryFolder folder;
    // The script has to run first: it fills the folder with one archive for each name below,
    // "catalog" being read from catalog.archive.
    runScript({ "write", folder.path() });
    struct Case {
        char const* name;
        std::shared_ptr<Color> expected;
    };
    Case const cases[] = {
        { "calibrated-rgb", Color::colorWithCalibratedRed(0.25f, 0.5f, 0.75f, 0.5f) },
        { "device-rgb-opaque", Color::colorWithDeviceRed(0.99f, 0.99f, 0.99f, 1) },
        { "calibrated-white", Color::colorWithCalibratedWhite(0.5f, 1) },
        { "device-white-alpha", Color::colorWithDeviceWhite(0, 0.25f) },
        { "catalog", Color::colorWithCalibratedWhite(0.9f, 1) },
        { "no-components", nullptr },
        { "bad-components", nullptr },
        { "unknown-space", nullptr },
    };
    for (auto const& c : cases) {
        auto decoded = KeyedUnarchiver::unarchiveObjectOfClassWithFile<Color>(
            folder.path() + "/" + c.name + ".archive");
        // A null expectation marks an archive that must be refused. Going on to the next case here
        // keeps the null from being dereferenced below.
        if (!c.expected) {
            EXPECT_FALSE(decoded) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_TRUE(decoded->isEqual(*c.expected)) << c.name << ": " << decoded->description();
    }
}

TEST(Color, OurArchivesReadAsThePlatformWritesThem)
{
    TemporaryFolder folder;
    auto path = folder.path() + "/color.archive";
    auto color = Color::colorWithCalibratedRed(0.25f, 0.5f, 1, 0.9f);
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(color.get(), path));
    // The output is compared as a whole, so the class name, the order of the keys and the form of
    // the numbers count: 0.25f has to read as 0.25, and 1 as 1 without decimals.
    EXPECT_EQ(runScript({ "read", path }), "class NSColor\nNSColorSpace 1\nNSRGB 0.25 0.5 1 0.9<NUL>\n");
}
