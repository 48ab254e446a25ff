#include <array>
#include <gtest/gtest.h>
#include <model/QVLHWIconCache.h>
#include <platform/base/Bundle.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/archive/PropertyList.h>
#include <platform/base/String.h>
#include <platform/gfx/Image.h>
#include <set>
#include <thread>

namespace {

std::string imagesFolder()
{
    return Bundle::mainBundle().resourcePath() + "/images/";
}

} // namespace

TEST(QVLHWIconCache, ImageForModel)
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
    for (auto const& testCase : cases) {
        auto image = QVLHWIconCache::imageForModel(testCase.model);
        ASSERT_TRUE(image) << testCase.model;
        EXPECT_EQ(image->name(), testCase.image) << testCase.model;
        EXPECT_EQ(image->path(), imagesFolder() + testCase.image + ".png");
    }
}

TEST(QVLHWIconCache, EveryIconOfTheTableIsASquarePNG)
{
    auto path = Bundle::mainBundle().pathForResource("hardwareicons", "plist");
    ASSERT_TRUE(path);
    auto table = objectCast<Dictionary>(PropertyList::readFile(*path));
    ASSERT_TRUE(table);
    std::set<std::string> names { "unknown" };
    for (auto const& [model, value] : *table) {
        auto name = objectCast<String>(value);
        ASSERT_TRUE(name) << model->text();
        names.insert(name->text());
    }
    for (auto const& name : names) {
        auto bytes = FileManager::contentsAtPath(imagesFolder() + name + ".png");
        ASSERT_TRUE(bytes && bytes->size() > 24) << name;
        std::array<uint8_t, 16> const signatureAndHeader { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
            0, 13, 'I', 'H', 'D', 'R' };
        EXPECT_TRUE(std::equal(signatureAndHeader.begin(), signatureAndHeader.end(), bytes->begin())) << name;
        std::array<uint8_t, 8> const size64 { 0, 0, 0, 64, 0, 0, 0, 64 };
        EXPECT_TRUE(std::equal(size64.begin(), size64.end(), bytes->begin() + 16)) << name;
    }
}

TEST(Image, NamedImagesFromBundleAndRegistry)
{
    auto unknown = Image::imageNamed("unknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->path(), imagesFolder() + "unknown.png");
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
