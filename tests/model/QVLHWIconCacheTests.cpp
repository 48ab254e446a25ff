/*
 * Checks which icon name a machine model gives and whether the PNG files behind those names are
 * usable. One test asks the cache for single models and looks for the image it names; the other
 * goes past the cache, reads the hardwareicons property list itself and inspects the bytes of the
 * images named there. Both find images through imagesFolder(), so the main bundle's resources must
 * be in place when they run.
 */
#include <array>
#include <gtest/gtest.h>
#include <model/QVLHWIconCache.h>
#include <platform/base/Bundle.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/String.h>
#include <platform/base/archive/PropertyList.h>
#include <set>

using namespace Base;
using namespace Model;

namespace {

std::string imagesFolder()
{
    return Bundle::mainBundle().resourcePath() + "/images/";
}

} // namespace

TEST(QVLHWIconCache, ImageNameForModel)
{
    struct Case {
        std::string model;
        char const* image;
    };
    Case const cases[] = {
        { "PowerBook5,8", "powerbook" },
        { "MacBookPro5,1", "macbookpro" },
        { "PowerBook6,5", "laptop" },
        { "Standard PC (Q35 + ICH9, 2009)", "desktop" },
        { "NoSuchModel1,1", "unknown" },
        { "", "unknown" },
        // Exact keys only: neither fragments nor the length character.
        { "PowerBook", "unknown" },
        { "\x0c"
          "PowerBook5,8",
            "unknown" },
    };
    // The file is looked up under the returned name, so a wrong name that has no image fails
    // twice.
    for (auto const& testCase : cases) {
        auto name = QVLHWIconCache::imageNameForModel(testCase.model);
        EXPECT_EQ(name, testCase.image) << testCase.model;
        EXPECT_TRUE(FileManager::fileExistsAtPath(imagesFolder() + name + ".png")) << name;
    }
}

TEST(QVLHWIconCache, EveryIconOfTheTableIsASquarePNG)
{
    auto path = Bundle::mainBundle().pathForResource("hardwareicons", "plist");
    ASSERT_TRUE(path);
    auto table = objectCast<Dictionary>(PropertyList::readFile(*path).valueOr(nullptr));
    ASSERT_TRUE(table);
    // No model needs to map to "unknown" for it to be checked, so it is put in by hand. The set
    // also drops duplicates: an image shared by several models is read once.
    std::set<std::string> names { "unknown" };
    for (auto const& [model, value] : *table) {
        auto name = objectCast<String>(value);
        ASSERT_TRUE(name) << model->text();
        names.insert(name->text());
    }
    for (auto const& name : names) {
        auto bytes = FileManager::contentsAtPath(imagesFolder() + name + ".png");
        // The comparisons below read bytes 0 to 23 without checking bounds, so a shorter file must
        // stop the test here.
        ASSERT_TRUE(bytes && bytes->size() > 24) << name;
        // The eight signature bytes, then the start of the first chunk: its length 13 as a
        // big-endian 32-bit number and its type IHDR.
        std::array<uint8_t, 16> const signatureAndHeader { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
            0, 13, 'I', 'H', 'D', 'R' };
        EXPECT_TRUE(std::equal(signatureAndHeader.begin(), signatureAndHeader.end(), bytes->begin())) << name;
        // Width and height follow the chunk type at offset 16, each a big-endian 32-bit number.
        std::array<uint8_t, 8> const size64 { 0, 0, 0, 64, 0, 0, 0, 64 };
        EXPECT_TRUE(std::equal(size64.begin(), size64.end(), bytes->begin() + 16)) << name;
    }
}
