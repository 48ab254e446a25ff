/*
 * Renders a QMFlatGradientView offscreen and compares its pixels with a linear blend that runs
 * from the dark colour at the bottom to the light one at the top. The expected values come from
 * blend, worked out here apart from the view's own drawing, and row 0 is the bottom row
 * throughout. Other tests follow the two colours through the setters, a keyed archive and an
 * interface file, where awakeFromNib puts the defaults over whatever was read.
 */
#include "tests/support/Canvas.h"
#include <gradient/QMFlatGradientView.h>
#include <gtest/gtest.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <platform/gfx/Color.h>
#include <platform/gui/InterfaceFile.h>
#include <platform/gui/ViewRenderer.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// The file's objects, or nothing with the error's text in `error`.
std::unique_ptr<InterfaceFile> loadText(std::string_view xml, std::string const& name, std::string& error,
    InterfaceFile::ExternalObjects const& externals = {})
{
    // A failure gives null for the caller to assert on and its message in `error`. After a success
    // `error` keeps what it held before.
    auto loaded = InterfaceFile::loadFromText(xml, name, externals);
    if (loaded.isError()) {
        error = loaded.error().text();
        return nullptr;
    }
    return std::move(loaded).value();
}

// The view's colour at row y of a view h rows high, as its blend gives it.
ExpectedColor blend(ExpectedColor dark, ExpectedColor light, int y, int h)
{
    // The row's middle is sampled, so neither end colour is reached exactly: with h = 100, row 0
    // has t = 0.005 and row 99 has t = 0.995. From 0.89 to 0.99, row 0 is therefore 0.8905.
    // Components are mixed as they stand, not multiplied by alpha.
    double t = (y + 0.5) / h;
    return { (1 - t) * dark.red + t * light.red, (1 - t) * dark.green + t * light.green,
        (1 - t) * dark.blue + t * light.blue, (1 - t) * dark.alpha + t * light.alpha };
}

ExpectedColor const defaultDark { 0.89, 0.89, 0.89, 1 };
ExpectedColor const defaultLight { 0.99, 0.99, 0.99, 1 };

bool hasDefaultColors(QMFlatGradientView const& view)
{
    // Either colour may be null, so both are tested before isEqual dereferences them.
    return view.lightColor() && view.darkColor()
        && view.lightColor()->isEqual(*Color::colorWithDeviceRed(0.99f, 0.99f, 0.99f, 1))
        && view.darkColor()->isEqual(*Color::colorWithDeviceRed(0.89f, 0.89f, 0.89f, 1));
}

} // namespace

TEST(QMFlatGradientView, DarkAtTheBottomLightAtTheTop)
{
    auto view = View::make<QMFlatGradientView>({ 0, 0, 200, 100 });
    ASSERT_TRUE(hasDefaultColors(*view));
    auto bitmap = ViewRenderer::render({ view.get() });
    // The first, a middle and the last column must agree, since the blend depends on y alone.
    // ASSERT stops at the first wrong pixel instead of reporting hundreds.
    for (int y = 0; y < 100; ++y) {
        for (int x : { 0, 100, 199 })
            ASSERT_TRUE(pixelIs(bitmap->pixelAt(x, y), blend(defaultDark, defaultLight, y, 100)))
                << x << ", " << y;
    }
    // These compare with plain numbers, so an error in blend itself would show too. Row 50 has t =
    // 0.505 and blends to 0.9405, close enough to 0.94 for pixelIs.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(50, 0), defaultDark));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(50, 99), defaultLight));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(50, 50), { 0.94, 0.94, 0.94, 1 }));
}

TEST(QMFlatGradientView, SettingAColourRedrawsWithIt)
{
    auto view = View::make<QMFlatGradientView>({ 0, 0, 20, 50 });
    // The mark is cleared before each setter, so that needsDisplay can only have been set by that
    // setter.
    view->setNeedsDisplay(false);
    view->setLightColor(Color::colorWithDeviceRed(1, 0, 0, 1));
    EXPECT_TRUE(view->needsDisplay());
    view->setNeedsDisplay(false);
    // This is the default dark colour again: setting an equal colour still has to ask for a
    // redraw.
    view->setDarkColor(Color::colorWithDeviceRed(0.89f, 0.89f, 0.89f, 1));
    EXPECT_TRUE(view->needsDisplay());
    auto bitmap = ViewRenderer::render({ view.get() });
    for (int y = 0; y < 50; ++y)
        EXPECT_TRUE(pixelIs(bitmap->pixelAt(10, y), blend(defaultDark, { 1, 0, 0, 1 }, y, 50))) << y;
}

TEST(QMFlatGradientView, TranslucentColoursShowWhatLiesBehind)
{
    Canvas canvas({ 10, 40 });
    // The blue goes down first and the view is drawn into the same context, so what shows through
    // can be measured.
    Color::colorWithDeviceRed(0, 0, 1, 1)->set();
    rectFill({ 0, 0, 10, 40 });
    auto view = View::make<QMFlatGradientView>({ 0, 0, 10, 40 });
    view->setDarkColor(Color::colorWithDeviceRed(1, 0, 0, 0.5f));
    view->setLightColor(Color::colorWithCalibratedRed(0, 1, 0, 0));
    view->displayRectIgnoringOpacity(view->bounds(), canvas.context());
    for (int y = 0; y < 40; ++y) {
        // At row 0, t = 0.0125 gives red 0.9875 and alpha 0.49375. Over blue that makes red about
        // 0.488 and blue 0.50625. Blending premultiplied colours would give other values in
        // between, where green rises while alpha falls.
        auto source = blend({ 1, 0, 0, 0.5 }, { 0, 1, 0, 0 }, y, 40);
        // Source over opaque blue.
        ExpectedColor expected { source.red * source.alpha, source.green * source.alpha, (1 - source.alpha),
            1 };
        EXPECT_TRUE(pixelIs(canvas.at(5, y), expected, 2)) << y;
    }
}

TEST(QMFlatGradientView, AViewAwayFromItsSuperviewsOriginFillsItself)
{
    auto superview = View::make({ 0, 0, 300, 200 });
    // The offset tells the view's bounds from its frame: a gradient laid out in the superview's
    // coordinates would start at the wrong row.
    auto view = View::make<QMFlatGradientView>({ 50, 60, 100, 80 });
    superview->addSubview(view);
    auto bitmap = ViewRenderer::render({ superview.get() });
    for (int y = 60; y < 140; ++y) {
        for (int x : { 50, 149 })
            ASSERT_TRUE(pixelIs(bitmap->pixelAt(x, y), blend(defaultDark, defaultLight, y - 60, 80)))
                << x << ", " << y;
    }
    // The view covers columns 50 to 149 and rows 60 to 139, so these points lie one pixel outside
    // it, to the left and above.
    EXPECT_EQ(bitmap->pixelAt(49, 100).alpha, 0);
    EXPECT_EQ(bitmap->pixelAt(100, 140).alpha, 0);
}

TEST(QMFlatGradientView, ArchivesKeepTheColoursAndInterfaceFilesTheDefaults)
{
    auto view = View::make<QMFlatGradientView>({ 5, 6, 70, 80 });
    view->setLightColor(Color::colorWithCalibratedRed(1, 0.5f, 0, 1));
    view->setDarkColor(Color::colorWithDeviceWhite(0.2f, 0.8f));
    auto bytes = KeyedArchiver::archivedDataWithRootObject(view.get());
    auto decoded = objectCast<QMFlatGradientView>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->frame(), Rect(5, 6, 70, 80));
    ASSERT_TRUE(decoded->lightColor() && decoded->darkColor());
    EXPECT_TRUE(decoded->lightColor()->isEqual(*view->lightColor()));
    EXPECT_TRUE(decoded->darkColor()->isEqual(*view->darkColor()));
    // Decoding alone kept the archived colours, as the checks above show. Waking the view is the
    // step that replaces them.
    decoded->awakeFromNib();
    EXPECT_TRUE(hasDefaultColors(*decoded));

    std::string error;
    auto file = loadText(R"(<interface>
  <object class="QMFlatGradientView" id="bar">
    <rect key="NSFrame" x="0" y="0" width="120" height="12"/>
    <color key="lightColor" space="deviceRGB" red="1" green="0" blue="0"/>
    <color key="darkColor" space="deviceRGB" red="0" green="0" blue="1"/>
  </object>
</interface>)",
        "bar.xml", error);
    ASSERT_TRUE(file) << error;
    auto bar = std::dynamic_pointer_cast<QMFlatGradientView>(file->objectWithIdentifier("bar"));
    ASSERT_TRUE(bar);
    // Loading a file wakes its objects, so red and blue are already gone when the caller gets the
    // view.
    EXPECT_TRUE(hasDefaultColors(*bar)) << "awakeFromNib sets the defaults over the file's colours";
}

TEST(QMFlatGradientView, MissingOrPatternColoursPaintNothing)
{
    auto view = View::make<QMFlatGradientView>({ 0, 0, 10, 10 });
    // One missing colour is enough to leave the view unpainted, though the dark one still has its
    // default.
    view->setLightColor(nullptr);
    auto bitmap = ViewRenderer::render({ view.get() });
    EXPECT_EQ(bitmap->pixelAt(5, 5).alpha, 0);
    view->setDarkColor(Color::colorWithDeviceWhite(0.5f, 1));
    view->setLightColor(Color::colorWithCalibratedWhite(1, 1));
    bitmap = ViewRenderer::render({ view.get() });
    // With ten rows, row 0 has t = 0.05, and 0.95 * 0.5 + 0.05 * 1 = 0.525. The two whites come
    // from different colour spaces, device and calibrated, and still blend.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(5, 0), { 0.525, 0.525, 0.525, 1 })) << "whites spread over RGB";
}
