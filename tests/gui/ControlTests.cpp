/*
 * Exercises buttons, spinners, text fields, boxes and panels by drawing them into bitmaps or an
 * offscreen window and reading pixels back. Window tests post mouse events and call settle before
 * looking, because neither the handling nor the redrawing happens at the time of posting. The
 * largest test builds crowded interface files from string-making lambdas and checks that one
 * DrawingBudget limits the whole drawing without spoiling what was drawn first. The last loads a
 * complete panel and uses it, so that outlets, targets and actions are tested by their effect.
 */
#include "tests/support/Canvas.h"
#include "tests/support/OffscreenTest.h"
#include "tests/support/TemporaryFolder.h"
#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <platform/base/FileManager.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/DrawingBudget.h>
#include <platform/gfx/Image.h>
#include <platform/gui/Box.h>
#include <platform/gui/Button.h>
#include <platform/gui/InterfaceFile.h>
#include <platform/gui/Panel.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/TextField.h>
#include <platform/gui/ViewRenderer.h>
#include <platform/gui/WindowDelegate.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// The file's objects, or nothing with the error's text in `error`.
std::unique_ptr<InterfaceFile> loadText(std::string_view xml, std::string const& name, std::string& error,
    InterfaceFile::ExternalObjects const& externals = {})
{
    // Null means failure, with the reason in `error`. A success leaves `error` untouched, so it is
    // worth reading after a null result alone.
    auto loaded = InterfaceFile::loadFromText(xml, name, externals);
    if (loaded.isError()) {
        error = loaded.error().text();
        return nullptr;
    }
    return std::move(loaded).value();
}

// A picture of one colour, written for the test.
std::shared_ptr<Image> solidImage(std::string const& path, guint32 rgba)
{
    // The pixbuf is 8 by 8 with alpha, at 8 bits a sample. The fill value is read as red, green,
    // blue, alpha from the high byte down, so 0xff0000ff is opaque red.
    auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8);
    gdk_pixbuf_fill(pixbuf, rgba);
    // The first nullptr declines an error report and the second ends the list of save options,
    // which the function needs to find its end.
    gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    // The image is made from the path, so the file has to exist for as long as the image may read
    // it. The callers write into the fixture's folder, which lasts for the whole test.
    return Image::createByReferencingFile(path);
}

// Where ink lies in a bitmap: the leftmost and rightmost columns with any.
std::pair<int, int> inkColumns(Bitmap const& bitmap)
{
    // The starting values lie beyond both edges, so any ink replaces them. A bitmap with no ink
    // gives its width and -1, a left edge to the right of the right one.
    int left = bitmap.pixelWidth();
    int right = -1;
    for (int y = 0; y < bitmap.pixelHeight(); ++y) {
        for (int x = 0; x < bitmap.pixelWidth(); ++x) {
            if (bitmap.pixelAt(x, y).alpha > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return { left, right };
}

// It is an Object so that it can be handed to a file as an external object, and a WindowDelegate
// so that the panel's outlet can take it.
class Delegate : public Object, public WindowDelegate { };

} // namespace

class ControlTest : public OffscreenTest {
protected:
    TemporaryFolder m_folder;
};

TEST_F(ControlTest, AMomentaryChangeButtonShowsItsAlternateImageWhilePressed)
{
    auto window = Window::make({ 0, 0, 40, 40 }, Window::Titled);
    auto button = View::make<Button>({ 16, 16, 8, 8 });
    button->setButtonType(Button::Type::MomentaryChange);
    // Without a border the image alone decides the colour at the button's centre.
    button->setBordered(false);
    button->setImage(solidImage(m_folder.path() + "/normal.png", 0xff0000ff));
    button->setAlternateImage(solidImage(m_folder.path() + "/pressed.png", 0x00ff00ff));
    window->contentView()->addSubview(button);
    window->makeKeyAndOrderFront();
    settle();
    // The window's bitmap is fetched anew at each call, so that each check sees the latest
    // drawing. The button covers 16 to 24 both ways, which puts 20, 20 in its middle.
    auto pixel = [&] { return OffscreenWindowSystem::bitmapOf(*window)->pixelAt(20, 20); };
    EXPECT_TRUE(pixelIs(pixel(), { 1, 0, 0, 1 }));
    system().postMouseEvent(*window, Event::Type::LeftMouseDown, { 20, 20 });
    settle();
    EXPECT_TRUE(pixelIs(pixel(), { 0, 1, 0, 1 })) << "pressed";
    // The mouse button is still down here. Leaving the control is enough to bring the normal image
    // back, before any release.
    system().postMouseEvent(*window, Event::Type::LeftMouseDragged, { 35, 35 });
    settle();
    EXPECT_TRUE(pixelIs(pixel(), { 1, 0, 0, 1 })) << "dragged off";
    system().postMouseEvent(*window, Event::Type::LeftMouseUp, { 35, 35 });
    settle();
    EXPECT_TRUE(pixelIs(pixel(), { 1, 0, 0, 1 }));
}

TEST_F(ControlTest, TheSpinnerTurnsWhileItAnimatesAndHidesWhenStopped)
{
    auto spinner = View::make<ProgressIndicator>({ 0, 0, 32, 32 });
    EXPECT_EQ(spinner->style(), ProgressIndicator::Style::Spinning);
    // Rows count from the bottom, so 16, 28 is 12 above the centre of the 32 by 32 view, where a
    // spoke stands when the spinner is drawn.
    EXPECT_EQ(ViewRenderer::render({ spinner.get() })->pixelAt(16, 28).alpha, 0) << "stopped: nothing shows";
    spinner->startAnimation();
    EXPECT_TRUE(spinner->isAnimating());
    auto drawn = ViewRenderer::render({ spinner.get() });
    EXPECT_GT(drawn->pixelAt(16, 28).alpha, 0) << "the top spoke";
    EXPECT_EQ(drawn->pixelAt(16, 16).alpha, 0) << "the centre is open";
    int phase = spinner->phase();
    // The phase moves only if the main loop runs, since a timer on it does the turning. Running
    // for 0.3 seconds gives that timer time to fire.
    RunLoop::main().runFor(0.3);
    EXPECT_NE(spinner->phase(), phase) << "the main loop's timer turns it";
    spinner->stopAnimation();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(ViewRenderer::render({ spinner.get() })->pixelAt(16, 28).alpha, 0);
}

TEST_F(ControlTest, ATextFieldLaysOutOnlyTheLinesItsHeightCanShow)
{
    // However long the text, a field lays out about its height's worth of
    // lines: a text of 100,000 lines costs what a short one does.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "line " + std::to_string(i) + "\n";
    struct Case {
        char const* name;
        std::string text;
        float height;
        std::string shown;
    };
    // `shown` is what is left after the cut: separators between kept lines stay as written, and
    // the one after the last kept line goes. At this font 20 points keep three lines, 13 keep two,
    // and even no height keeps one. If CR LF counted as two line ends, the third case would stop
    // at "a\r\nb", because the empty line between them would use up one of the three.
    Case const cases[] = {
        { "short text, whole", "one\ntwo", 20, "one\ntwo" },
        { "100,000 lines in 20 points", many, 20, "line 0\nline 1\nline 2" },
        { "CR LF is one line end", "a\r\nb\r\nc\r\nd\r\ne", 20, "a\r\nb\r\nc" },
        { "separators end lines", "a\u2029b\u2028c\rd", 13, "a\u2029b" },
        { "no height, one line", "a\nb", 0, "a" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = View::make<TextField>({ 0, 0, 200, c.height });
        // The font is fixed because the number of lines that fit depends on its line height.
        field->setFont("DejaVu Sans", 13, false);
        field->setStringValue(c.text);
        EXPECT_EQ(field->shownText(), c.shown);
    }
    auto field = View::make<TextField>({ 0, 0, 200, 100 });
    field->setStringValue(many);
    // Ten line ends mean at most eleven lines out of 100,000, for a field five times as high as
    // the 20-point cases.
    EXPECT_LE(std::count(field->shownText().begin(), field->shownText().end(), '\n'), 10);
    EXPECT_TRUE(ViewRenderer::render({ field.get() }));
}

// A file of many views, each with text at the limits of one string or
// painting a large area, is drawn within one budget of text and pixels:
// past it, text or painting is left out and the drawing says so, and the
// views drawn before it (here an ordinary label at the top left) look as
// they do alone.
TEST_F(ControlTest, OneDrawingOfManyViewsSpendsNoMoreThanItsBudget)
{
    auto repeated = [](std::string_view piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // These lambdas write XML text. The views they describe come into being when loadText reads
    // the finished file, further down.
    auto frame = [](int x, int y, int width, int height) {
        return "<rect key=\"NSFrame\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y)
            + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>";
    };
    auto field = [&](int y, int height, std::string const& text) {
        return "<object class=\"NSTextField\">" + frame(0, y, 800, height) + "<string key=\"stringValue\">"
            + text + "</string></object>";
    };
    auto titled = [&](char const* type, int y, int height, std::string const& title) {
        return std::string("<object class=\"") + type + "\">" + frame(0, y, 800, height)
            + "<string key=\"title\">" + title + "</string></object>";
    };
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\n";
    // The piece is 10 bytes long, so 400 of them make the 4,000 bytes the cases speak of.
    std::string wide = repeated("wide text ", 400);
    auto many = [](int count, auto const& make) {
        std::string views;
        for (int i = 0; i < count; ++i)
            views += make(i);
        return views;
    };
    // Views 30 levels deep, each level with a field of 40 lines.
    auto nested = [&](int) {
        std::string text = repeated("nested line\n", 40);
        std::string open;
        std::string close;
        // Each level opens a view and its subview array, puts a field in it and leaves both open
        // for the next level. `close` gathers one pair of end tags for each level, so the result
        // is well formed. One nest holds 30 fields of 40 lines, 1,200 lines, and ten nests hold
        // 12,000.
        for (int level = 0; level < 30; ++level) {
            open += "<object class=\"NSView\">" + frame(0, 0, 800, 3000) + "<array key=\"NSSubviews\">"
                + field(0, 3000, text);
            close += "</array></object>";
        }
        return open + close;
    };
    struct Case {
        char const* name;
        std::string views;
        // True where the text should run out and the pixels should not. False means the reverse,
        // so each case is expected to exhaust exactly one of the two.
        bool textRunsOut { true };
    };
    // The remainders keep the views in rows that repeat, so they pile up: label 100 lies on label
    // 0. They all stay below y = 3000, where the ordinary label begins, so none can paint over it.
    // The last case has no text, and its 2,500 boxes of 480,000 pixels come to 1.2 billion.
    Case const cases[] = {
        { "60 tall fields of 200 lines", many(60, [&](int) { return field(0, 3000, lines); }) },
        { "300 labels of 4,000 bytes", many(300, [&](int i) { return field(i % 100 * 20, 20, wide); }) },
        { "300 buttons with long titles",
            many(300, [&](int i) { return titled("NSButton", i % 100 * 24, 24, wide); }) },
        { "300 boxes with long titles",
            many(300, [&](int i) { return titled("NSBox", i % 50 * 60, 60, wide); }) },
        { "10 nests of 30 levels", many(10, nested) },
        { "2,500 boxes of 800 × 600",
            many(2500,
                [&](int i) {
                    return "<object class=\"NSBox\">" + frame(0, i % 40 * 60, 800, 600) + "</object>";
                }),
            false },
    };
    auto label = View::make<TextField>({ 0, 3000, 200, 20 });
    label->setStringValue("Saving new sessions...");
    // The bitmap of a single view starts at that view's own corner, so the label's rows are 0 to
    // 19 here although its frame begins at 3000.
    auto alone = ViewRenderer::render({ label.get() });
    int inked = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 200; ++x)
            inked += alone->pixelAt(x, y).alpha > 0;
    }
    // Two empty pictures would also compare as equal, so the label must have ink before the
    // comparison below can mean anything.
    ASSERT_GT(inked, 100) << "the label has text";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto file
            = loadText("<interface version=\"1\"><object class=\"NSTextField\">" + frame(0, 3000, 200, 20)
                    + "<string key=\"stringValue\">Saving new sessions...</string></object>" + c.views
                    + "</interface>",
                "crowded.xml", error);
        ASSERT_TRUE(file) << error;
        // These are plain pointers into objects that `file` owns, so `file` has to stay alive
        // until the drawing is done.
        std::vector<View*> views;
        for (auto const& object : file->topLevelObjects())
            views.push_back(dynamic_cast<View*>(object.get()));
        // A budget adds up what is spent through it, so each drawing gets a new one.
        DrawingBudget budget;
        auto drawn = ViewRenderer::render({}, views, 1, &budget);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(budget.textRanOut(), c.textRunsOut);
        // The two checks together pin down which limit was met, not merely that one was.
        EXPECT_EQ(budget.pixelsRanOut(), !c.textRunsOut);
        EXPECT_LE(budget.linesSpent(), DrawingBudget::defaultLines);
        EXPECT_LE(budget.bytesSpent(), DrawingBudget::defaultBytes);
        EXPECT_LE(budget.pixelsSpent(), DrawingBudget::defaultPixels);
        int differing = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 200; ++x) {
                // The label is the topmost view, so it takes the last 20 rows of the tall bitmap.
                // Components are compared exactly, with no tolerance, because both drawings should
                // take the same steps.
                auto a = drawn->pixelAt(x, drawn->pixelHeight() - 20 + y);
                auto b = alone->pixelAt(x, y);
                differing += a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha;
            }
        }
        EXPECT_EQ(differing, 0) << "the label drawn first looks as it does alone";
    }
    // A file of ordinary views is drawn whole.
    DrawingBudget budget;
    ASSERT_TRUE(ViewRenderer::render({}, { label.get() }, 1, &budget));
    EXPECT_FALSE(budget.textRanOut());
    EXPECT_FALSE(budget.pixelsRanOut());
    // One line of text was laid out and counted, which shows that the budget was really in use.
    EXPECT_EQ(budget.linesSpent(), 1u);
}

TEST_F(ControlTest, LabelsAlignTheirTextAndBoxesDrawTheirLine)
{
    auto label = View::make<TextField>({ 0, 0, 200, 20 });
    label->setStringValue("Saving new sessions...");
    auto leftInk = inkColumns(*ViewRenderer::render({ label.get() }));
    EXPECT_LT(leftInk.first, 10);
    label->setAlignment(TextField::Alignment::Right);
    auto rightInk = inkColumns(*ViewRenderer::render({ label.get() }));
    EXPECT_GT(rightInk.second, 190);
    // Equal widths of ink show that the same text moved across whole. A clipped text could also
    // end near the right edge.
    EXPECT_EQ(rightInk.second - rightInk.first, leftInk.second - leftInk.first);

    auto box = View::make<Box>({ 0, 0, 100, 7 });
    box->setBoxType(Box::Type::Separator);
    auto line = ViewRenderer::render({ box.get() });
    // The separator is one pixel thick whatever the height of its box: in a box 7 high it falls in
    // row 4, and the rows on either side stay empty.
    EXPECT_TRUE(pixelIs(line->pixelAt(50, 4), { 0.5, 0.5, 0.5, 1 }));
    EXPECT_EQ(line->pixelAt(50, 3).alpha, 0);
    EXPECT_EQ(line->pixelAt(50, 5).alpha, 0);
}

TEST_F(ControlTest, InterfaceFilesHoldWindowsControlsAndOutlets)
{
    // The file refers to this object by the name it is given in the externals, "delegate", and its
    // connections use that name like an id in the file.
    auto delegate = std::make_shared<Delegate>();
    std::string error;
    // Connections stand after the objects and join them by id: the panel gets its delegate and the
    // button its target. The button's "close" then goes straight to the panel instead of searching
    // for a taker.
    auto file = loadText(R"(<interface>
  <object class="NSPanel" id="panel">
    <rect key="contentRect" x="100" y="100" width="320" height="90"/>
    <int key="styleMask" value="3"/>
    <string key="title">Converting</string>
    <size key="minSize" width="200" height="60"/>
    <bool key="visibleAtLaunch" value="YES"/>
    <object key="contentView" class="NSView" id="content">
      <rect key="NSFrame" x="0" y="0" width="320" height="90"/>
      <array key="NSSubviews">
        <object class="NSProgressIndicator" id="spinner">
          <rect key="NSFrame" x="20" y="40" width="32" height="32"/>
          <int key="style" value="1"/>
        </object>
        <object class="NSTextField" id="label">
          <rect key="NSFrame" x="64" y="46" width="236" height="20"/>
          <string key="stringValue">Starting...</string>
          <real key="fontSize" value="12"/>
        </object>
        <object class="NSButton" id="quit">
          <rect key="NSFrame" x="220" y="10" width="80" height="24"/>
          <string key="title">Quit</string>
          <string key="action">close</string>
        </object>
        <object class="NSBox" id="line">
          <rect key="NSFrame" x="0" y="36" width="320" height="1"/>
          <int key="boxType" value="2"/>
        </object>
      </array>
    </object>
  </object>
  <connections>
    <outlet source="panel" key="delegate" destination="delegate"/>
    <outlet source="quit" key="target" destination="panel"/>
  </connections>
</interface>)",
        "panel.xml", error, { { "delegate", delegate } });
    ASSERT_TRUE(file) << error;
    auto panel = std::dynamic_pointer_cast<Panel>(file->objectWithIdentifier("panel"));
    ASSERT_TRUE(panel);
    // The frame equals the file's contentRect, so the title adds nothing to it here.
    EXPECT_EQ(panel->frame(), Rect(100, 100, 320, 90));
    EXPECT_EQ(panel->title(), "Converting");
    EXPECT_EQ(panel->minSize(), Size(200, 60));
    EXPECT_TRUE(panel->isVisibleAtLaunch());
    EXPECT_EQ(panel->delegate(), delegate.get());
    EXPECT_EQ(panel->contentView(), file->objectWithIdentifier("content"));
    auto quit = std::dynamic_pointer_cast<Button>(file->objectWithIdentifier("quit"));
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->target(), panel.get());
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(file->objectWithIdentifier("label"))->stringValue(),
        "Starting...");

    panel->makeKeyAndOrderFront();
    // The button's frame is relative to the content view. With the panel at 100, 100 it covers 320
    // to 400 across and 110 to 134 up on the screen, so 360, 120 hits it.
    click(*panel, { 360, 120 });
    EXPECT_FALSE(panel->isVisible()) << "the button's target closed the panel";

    // A plain view offers no outlet of this name. The file is refused as a whole, and the view
    // already described in it is not returned without its connection.
    EXPECT_FALSE(loadText(R"(<interface><object class="NSView" id="v"/>
  <connections><outlet source="v" key="delegate" destination="v"/></connections></interface>)",
        "outlet.xml", error));
    EXPECT_NE(error.find("has no outlet \"delegate\""), std::string::npos) << error;
}
