/*
 * Runs the quorvel-ui tool as a child process and checks its exit status, its messages, the
 * pictures it writes and the windows it opens. A test writes interface XML into a temporary
 * folder, starts the tool on it and compares what comes back. The validate and render commands run
 * to their end through run(), while a preview is held as a ChildProcess that the test polls, waits
 * for or closes with a click on an X server. Refusals end with status 1, warnings and budget
 * notices with status 0, so status and stderr are read together. Without an X server the tests of
 * real windows skip.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/XServer.h"
#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so each test has a folder of its own, and
// names such as two.xml or x.png can recur from test to test.
class QuorvelUiTest : public ::testing::Test {
protected:
    // Gives back the full path, so that a call can stand directly in an argument list. Writing a
    // name again within one test replaces the earlier text.
    std::string write(std::string const& name, std::string const& text)
    {
        // The this-> is needed: the new local variable is already in scope in its own initialiser
        // and hides the method of the same name.
        auto path = this->path(name);
        // The stream is a temporary that closes at the end of this statement, so the text has left
        // its buffer before the tool is started on the file.
        std::ofstream(path) << text;
        return path;
    }
    // Joins names and creates nothing, so it also serves for pictures still to be written and for
    // files that must be missing.
    std::string path(std::string const& name) const { return m_folder.path() + "/" + name; }

    // For command lines that end by themselves. A preview stays open until its windows or its
    // display go, so the preview tests hold a ChildProcess instead.
    static ChildProcess::Result run(std::vector<std::string> const& arguments)
    {
        return ChildProcess::run(QUORVEL_UI_TOOL, arguments);
    }

private:
    TemporaryFolder m_folder;
};

// A gradient view and a plain view apart from it: together they cover
// (10, 0) to (200, 70).
std::string const twoViews = R"(<?xml version="1.0"?>
<interface version="1">
  <object class="QMFlatGradientView" id="bar">
    <rect key="NSFrame" x="10" y="20" width="100" height="50"/>
  </object>
  <object class="NSView" id="spacer">
    <rect key="NSFrame" x="150" y="0" width="50" height="30"/>
  </object>
</interface>
)";

} // namespace

// The three outcomes of validate: a file that loads gives a count on stdout, a file that does not
// load gives status 1 and the place of the error, and a key nobody reads gives a warning that
// leaves the status at 0.
TEST_F(QuorvelUiTest, ValidateSaysWhatLoadsAndWhyNot)
{
    auto good = run({ "validate", write("good.xml", twoViews) });
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("2 objects, 2 at the top"), std::string::npos) << good.out;

    // The unknown class stands after the first line break, which is why the message has to say :2:
    // behind the file's name.
    auto bad = run({ "validate", write("bad.xml", "<interface>\n<object class=\"Nope\"/>\n</interface>\n") });
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(
        bad.err.find("quorvel-ui: " + path("bad.xml") + ":2: unknown class \"Nope\""), std::string::npos)
        << bad.err;
    EXPECT_TRUE(bad.out.empty());

    auto unread = run({ "validate",
        write("unread.xml",
            "<interface><object class=\"NSView\"><int key=\"colour\" value=\"1\"/></object></interface>") });
    EXPECT_EQ(unread.status, 0);
    EXPECT_NE(unread.err.find("warning: "), std::string::npos) << unread.err;
}

// The views cover 200 - 10 = 190 by 70 units, so the picture is 190 × 70 pixels at scale 1 and 380
// × 140 at scale 2. Sample points are multiplied by the scale too, so they fall on the same spot
// of the views in both rounds.
TEST_F(QuorvelUiTest, RenderDrawsTheTopLevelViewsOntoTheirUnion)
{
    for (int scale : { 1, 2 }) {
        auto png = path("out" + std::to_string(scale) + ".png");
        auto result = run(
            { "render", write("two.xml", twoViews), "--output", png, "--scale", std::to_string(scale) });
        ASSERT_EQ(result.status, 0) << result.err;
        auto* surface = cairo_image_surface_create_from_png(png.c_str());
        // Cairo reports a failed load through the surface's status and not by a null pointer. The
        // test has to stop here, as an error surface has no pixels for alphaAt to read.
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(surface), 190 * scale);
        EXPECT_EQ(cairo_image_surface_get_height(surface), 70 * scale);
        // Counts y from the top, as cairo stores rows, while the frames in the XML count from the
        // bottom. Rows are stride bytes apart, which may be more than four times the width, so the
        // row is found in bytes before it is read as 32-bit pixels. Alpha is the top byte of a
        // pixel.
        auto alphaAt = [&](int x, int yFromTop) {
            auto const* row
                = cairo_image_surface_get_data(surface) + yFromTop * cairo_image_surface_get_stride(surface);
            return reinterpret_cast<uint32_t const*>(row)[x] >> 24;
        };
        // The picture begins at x = 10 and is 70 high, so (50, 10) from its top left is (60, 60)
        // in the file, inside the gradient view's 10 to 110 by 20 to 70.
        EXPECT_EQ(alphaAt(50 * scale, 10 * scale), 255u) << "the gradient view, near the top";
        // Here the file's point is (60, 10), under the gradient view's lower edge at 20 but still
        // within the union.
        EXPECT_EQ(alphaAt(50 * scale, 60 * scale), 0u) << "below the gradient view";
        // This is (180, 10) in the file, inside the plain view, which widens the picture without
        // painting into it.
        EXPECT_EQ(alphaAt(170 * scale, 60 * scale), 0u) << "a plain view draws nothing";
        cairo_surface_destroy(surface);
    }
}

// Each refusal must give status 1 and name its reason. The messages are searched for as parts of
// stderr, so a case lists just the words that tell it from the others.
TEST_F(QuorvelUiTest, BadCommandLinesAreRefused)
{
    auto file = write("two.xml", twoViews);
    struct Case {
        std::vector<std::string> arguments;
        char const* message;
    };
    // The scale "2x" is here because a parser that stops at the first non-digit would take it for
    // 2. The folder "missing" is never created, so that case gets past the arguments and fails at
    // writing the picture.
    Case const cases[] = {
        { { "render", file }, "render needs --output" },
        { { "render", file, "--output", path("x.png"), "--scale", "0" },
            "--scale takes a number from 1 to 8" },
        { { "render", file, "--output", path("x.png"), "--scale", "2x" },
            "--scale takes a number from 1 to 8" },
        { { "render", file, "--output", path("missing/x.png") }, "cannot write" },
        { { "paint", file }, "unknown command" },
        { { "validate" }, "expected a command and a file" },
        { { "validate", file, "--frobnicate" }, "frobnicate" },
        { { "validate", path("nothing.xml") }, "no such file" },
        { { "render", write("empty.xml", "<interface/>"), "--output", path("x.png") },
            "has no views to draw" },
    };
    for (auto const& c : cases) {
        auto result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Asking for help is no error: the usage goes to stdout and the status is 0.
    auto help = run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quorvel-ui validate FILE"), std::string::npos);
}

// A few bytes of XML can ask for gigabytes of pixels: render refuses, before
// allocating, anything above its pixel budget, whatever the scale.
TEST_F(QuorvelUiTest, RenderRefusesPicturesAboveThePixelBudget)
{
    // Writes a file with a single view at the origin, so the picture at scale 1 has exactly the
    // view's width and height.
    auto box = [&](char const* name, int width, int height) {
        return write(name,
            "<interface><object class=\"NSView\"><rect key=\"NSFrame\" x=\"0\" y=\"0\" width=\""
                + std::to_string(width) + "\" height=\"" + std::to_string(height)
                + "\"/></object></interface>");
    };
    struct Case {
        std::string file;
        char const* scale;
        char const* size;
    };
    // The second file asks for 4000 × 4000 = 16 million pixels, which would pass by itself; scale
    // 8 turns it into 32000 × 32000, so the limit has to be applied after scaling. The third has a
    // short side of 100 but still comes to 100 million pixels, so the product counts and not one
    // side.
    Case const cases[] = {
        { box("huge.xml", 32000, 32000), "1", "32000 × 32000 pixels" },
        { box("scaled.xml", 4000, 4000), "8", "32000 × 32000 pixels" },
        { box("long.xml", 1000000, 100), "1", "1000000 × 100 pixels" },
    };
    for (auto const& c : cases) {
        auto png = path("out.png");
        auto result = run({ "render", c.file, "--output", png, "--scale", c.scale });
        EXPECT_EQ(result.status, 1) << c.file;
        // The whole of stderr is compared, so the size in the message must be that of the scaled
        // picture and nothing else may be reported.
        EXPECT_EQ(result.err,
            "quorvel-ui: the views of " + c.file + " would make a picture of " + c.size
                + ", more than the 64-megapixel limit\n");
        EXPECT_FALSE(std::ifstream(png).good()) << "nothing is written";
    }
    // The largest square that passes: 4096 × 2 = 8192, and 8192 × 8192 = 67,108,864 = 64 × 1024 ×
    // 1024. A megapixel is therefore 1024 × 1024 pixels here, and a picture exactly at the limit
    // is still drawn.
    auto fits = run({ "render", box("fits.xml", 4096, 4096), "--output", path("fits.png"), "--scale", "2" });
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(fits.out.find("8192 × 8192 pixels"), std::string::npos) << fits.out;
}

// A file of thousands of tall text fields is drawn within one drawing's
// text budget: render says once that text was left out, and the views drawn
// before the budget ran out (a label at the top left) are drawn as alone.
TEST_F(QuorvelUiTest, RenderSaysWhenAFileHoldsMoreTextThanOneDrawingLaysOut)
{
    // The label starts at y = 3000, where the tall fields end, so it fills the top 20 rows of a
    // picture 3020 high. It also comes first in the file, so it is drawn before the fields use up
    // the budget.
    std::string const label = "<object class=\"NSTextField\">"
                              "<rect key=\"NSFrame\" x=\"0\" y=\"3000\" width=\"200\" height=\"20\"/>"
                              "<string key=\"stringValue\">Saving new sessions...</string></object>";
    std::string lines;
    // The text has 200 lines, so 60 fields ask for 12,000, above the limit of 10,000. It is about
    // 1.7 KB long, so all the fields together hold about 100 KB and the line limit is reached long
    // before the 1024 KiB one.
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\n";
    std::string crowded = "<interface>" + label;
    for (int i = 0; i < 60; ++i) {
        crowded += "<object class=\"NSTextField\"><rect key=\"NSFrame\" x=\"" + std::to_string(i % 7)
            + "\" y=\"0\" width=\"400\" height=\"3000\"/><string key=\"stringValue\">" + lines
            + "</string></object>";
    }
    crowded += "</interface>";
    auto file = write("crowded.xml", crowded);
    auto result = run({ "render", file, "--output", path("crowded.png") });
    EXPECT_EQ(result.status, 0) << result.err;
    // Equality, not a search: the notice must come once, however many fields lose their text.
    EXPECT_EQ(result.err,
        "quorvel-ui: " + file
            + ": the views hold more text than one drawing lays out (10000 lines, 1024 KiB); the text past "
              "that is not drawn\n");
    // The same label without the fields gives a picture of 200 × 20, the reference for the top
    // left corner of the crowded one.
    auto alone = run({ "render", write("alone.xml", "<interface>" + label + "</interface>"), "--output",
        path("alone.png") });
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(alone.err.empty()) << alone.err;

    auto* drawn = cairo_image_surface_create_from_png(path("crowded.png").c_str());
    auto* expected = cairo_image_surface_create_from_png(path("alone.png").c_str());
    ASSERT_EQ(cairo_surface_status(drawn), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS);
    int differing = 0;
    int inked = 0;
    // Both pictures have their label at the top left, so equal coordinates mean the same spot of
    // the label. The two strides differ with the widths, so each row is found with its own
    // picture's stride.
    for (int y = 0; y < 20; ++y) {
        auto const* a = reinterpret_cast<uint32_t const*>(
            cairo_image_surface_get_data(drawn) + y * cairo_image_surface_get_stride(drawn));
        auto const* b = reinterpret_cast<uint32_t const*>(
            cairo_image_surface_get_data(expected) + y * cairo_image_surface_get_stride(expected));
        for (int x = 0; x < 200; ++x) {
            differing += a[x] != b[x];
            // Counts the reference's pixels that are not empty. Without this, two blank labels
            // would compare as equal and the test would prove nothing.
            inked += b[x] != 0;
        }
    }
    EXPECT_GT(inked, 100) << "the label has text";
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(drawn);
    cairo_surface_destroy(expected);
}

// Boxes as large as the picture, thousands of them on one another, paint
// within one drawing's budget of pixels, and render says so.
TEST_F(QuorvelUiTest, RenderSaysWhenAFilePaintsMoreThanOneDrawingMay)
{
    // Each box covers 800 × 600 = 480,000 pixels, so 2500 of them cover 1.2 billion, more than
    // 1024 megapixels (1,073,741,824 pixels). The picture itself stays small and so passes the
    // separate limit on its size.
    std::string boxes = "<interface>";
    for (int i = 0; i < 2500; ++i) {
        boxes += "<object class=\"NSBox\"><rect key=\"NSFrame\" x=\"" + std::to_string(i % 9)
            + "\" y=\"0\" width=\"800\" height=\"600\"/></object>";
    }
    boxes += "</interface>";
    auto file = write("boxes.xml", boxes);
    auto result = run({ "render", file, "--output", path("boxes.png") });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
        "quorvel-ui: " + file
            + ": the views paint more pixels than one drawing may (1024 megapixels); what they paint past "
              "that is left out\n");
    // The boxes start at x = 0 to 8, so their union is 8 + 800 = 808 wide.
    EXPECT_NE(result.out.find("808 × 600 pixels"), std::string::npos) << result.out;
}

// Names from outside (the file's, and the class and key names in it) reach
// the terminal with their control characters escaped.
TEST_F(QuorvelUiTest, MessagesEscapeControlCharactersOfOutsideNames)
{
    // The name holds a real ESC and BEL byte. No such file is written: the name reaches the
    // message through the "no such file" error.
    auto missing = path("\x1b]0;owned\x07.xml");
    auto result = run({ "validate", missing });
    EXPECT_EQ(result.status, 1);
    // The doubled backslashes make the expected text hold the four characters \x1b in place of the
    // byte.
    EXPECT_EQ(result.err, "quorvel-ui: " + path("\\x1b]0;owned\\x07.xml") + ": no such file\n");

    // XML holds no C0 controls, but C1 controls (CSI, OSC, ST) it does.
    auto badClass = write("class.xml",
        "<interface><object class=\"\xc2\x9b"
        "2JX\"/></interface>");
    result = run({ "validate", badClass });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvel-ui: " + badClass + ":1: unknown class \"\\u009b2JX\"\n");

    auto unreadKey = write("key.xml",
        "<interface><object class=\"NSView\"><int key=\"\xc2\x9d"
        "2;t\xc2\x9c\" value=\"1\"/></object></interface>");
    result = run({ "validate", unreadKey });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(
        result.err.find("the key \"\\u009d2;t\\u009c\" of class \"NSView\" was not read"), std::string::npos)
        << result.err;
    // The escaped form must replace the raw bytes, not stand beside them.
    EXPECT_EQ(result.err.find("\xc2\x9d"), std::string::npos) << result.err;
}

// The variables are given as nullopt, which takes them out of the child's environment; otherwise a
// display or a backend set where the tests run would let the preview open.
TEST_F(QuorvelUiTest, PreviewWithoutADisplaySaysSo)
{
    ChildProcess child(QUORVEL_UI_TOOL, { "preview", write("two.xml", twoViews) },
        { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt },
            { "QUORVEL_UI_BACKEND", std::nullopt } });
    EXPECT_EQ(child.wait(), 1);
    EXPECT_NE(child.errors().find("preview needs a display: there is no display (DISPLAY is not set)"),
        std::string::npos)
        << child.errors();
}

// A file of thousands of windows would keep the window system busy for a
// minute: a preview shows the first 100 and says so.
TEST_F(QuorvelUiTest, PreviewShowsAtMostAHundredWindows)
{
    std::string windows = "<interface>";
    for (int i = 0; i < 150; ++i) {
        windows += "<object class=\"NSWindow\"><rect key=\"contentRect\" x=\"" + std::to_string(i)
            + "\" y=\"0\" width=\"100\" height=\"50\"/><string key=\"title\">w" + std::to_string(i)
            + "</string></object>";
    }
    windows += "</interface>";
    auto file = write("windows.xml", windows);
    // The offscreen backend lets this run without a display, so no X server is needed and the test
    // does not skip.
    ChildProcess child(QUORVEL_UI_TOOL, { "preview", file },
        ChildProcess::Environment { { "QUORVEL_UI_BACKEND", std::string("offscreen") } });
    std::string const said = "quorvel-ui: " + file + " holds 150 windows; the preview shows the first 100\n";
    // The preview does not end by itself here, so its stderr is polled every 20 ms. The loop also
    // stops when the child ends or after 60 seconds, and the checks below then show what was
    // missing.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child.errors().find(said) == std::string::npos && !child.hasEnded()
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(child.errors(), said);
    EXPECT_FALSE(child.hasEnded()) << "the preview goes on with what it shows";
}

TEST_F(QuorvelUiTest, PreviewSaysSoWhenTheDisplayGoesAway)
{
    // Held by pointer so that the test can take the server down while the preview is still
    // running.
    auto x = std::make_unique<XServer>();
    if (!x->started())
        GTEST_SKIP() << x->whyNot();
    ChildProcess child(
        QUORVEL_UI_TOOL, { "preview", write("lost.xml", twoViews) }, { { "DISPLAY", x->display() } });
    // Waiting for the window makes sure that the preview is connected before the server goes;
    // otherwise it would fail for want of a display, with another message. The file has views and
    // no window, so the title is the file's name.
    ASSERT_TRUE(x->waitForWindow("lost.xml")) << child.errors();
    x.reset();
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.errors(),
        "quorvel-ui: the display went away (its X server closed the connection); the preview ends\n");
}

// The single window is 300 × 100 and its button covers x 200 to 280 and y 10 to 36, counted from
// the bottom left. The screen counts y from the top, so the click subtracts 23 from the window's
// lower edge.
TEST_F(QuorvelUiTest, PreviewOpensRealWindowsAndClosingTheLastEndsIt)
{
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    auto file = write("preview.xml", R"(<interface>
  <object class="NSWindow" id="window">
    <rect key="contentRect" x="200" y="300" width="300" height="100"/>
    <int key="styleMask" value="3"/>
    <string key="title">Preview of a button</string>
    <object key="contentView" class="NSView">
      <rect key="NSFrame" x="0" y="0" width="300" height="100"/>
      <array key="NSSubviews">
        <object class="NSButton">
          <rect key="NSFrame" x="200" y="10" width="80" height="26"/>
          <string key="title">Close</string>
          <string key="action">close</string>
        </object>
      </array>
    </object>
  </object>
</interface>)");
    ChildProcess child(QUORVEL_UI_TOOL, { "preview", file }, { { "DISPLAY", x.display() } });
    auto window = x.waitForWindow("Preview of a button");
    ASSERT_TRUE(window) << child.errors();
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 300);
    EXPECT_EQ(geometry->height, 100);

    auto shot = path("preview.png");
    // A window can be there before it is painted, so this waits for the colour. The point lies 20
    // pixels in from the top left, well away from the button.
    auto background = x.waitForPixel(shot, geometry->x + 20, geometry->y + 20,
        [](XServer::Pixel pixel) { return std::abs(pixel.red - 237) <= 2; });
    ASSERT_TRUE(background);
    EXPECT_NEAR(background->red, 237, 2) << "the window's light grey background";

    // The button's middle: (240, 23) from the window's bottom left.
    x.click(geometry->x + 240, geometry->y + geometry->height - 23);
    EXPECT_EQ(child.wait(), 0) << child.errors();
    EXPECT_TRUE(x.waitForWindowGone("Preview of a button"));
}

// The HUD library's example files, each previewed as a person would try it:
// the window comes up borderless, and a click on its close button ends it.
TEST_F(QuorvelUiTest, TheHUDExamplesPreviewAndCloseByTheirButton)
{
    // One server serves all the examples in turn; each preview has to end and its window has to go
    // before the next begins.
    XServer x;
    if (!x.started())
        GTEST_SKIP() << x.whyNot();
    struct Example {
        char const* file;
        char const* title;
    };
    Example const examples[] = {
        { "HUDPanel.xml", "HUD Panel" },
        { "HUDWindow.xml", "HUD Window" },
        { "BalloonView.xml", "Balloon" },
        { "Box.xml", "Separator" },
    };
    for (auto const& example : examples) {
        SCOPED_TRACE(example.file);
        auto path = std::string(ZRHUD_RESOURCES_DIR "/") + example.file;
        auto validated = run({ "validate", path });
        EXPECT_EQ(validated.status, 0) << validated.err;
        EXPECT_EQ(validated.err, "") << "every key is read";

        ChildProcess child(QUORVEL_UI_TOOL, { "preview", path }, { { "DISPLAY", x.display() } });
        auto window = x.waitForWindow(example.title);
        ASSERT_TRUE(window) << child.errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto geometry = x.geometry(*window);
        ASSERT_TRUE(geometry);
        // The pointer is brought into the window first, 11 pixels to the right of the spot to be
        // clicked, and rests there for 100 ms before the click.
        x.run({ "xdotool", "mousemove", std::to_string(geometry->x + 20), std::to_string(geometry->y + 9) });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x.click(geometry->x + 9, geometry->y + 9);
        EXPECT_EQ(child.wait(), 0) << child.errors();
        EXPECT_TRUE(x.waitForWindowGone(example.title));
    }
}

namespace {

// Every interface file we ship: our programs' own and the HUD library's
// examples, as the build tree has them.
std::vector<std::string> shippedInterfaceFiles()
{
    // Looks at the two folders themselves, not at folders inside them. A folder that is missing
    // makes directory_iterator throw, so it cannot pass for an empty one.
    std::vector<std::string> files;
    for (auto const* folder : { QUORVEL_SOURCE_DIR "/resources/interfaces", ZRHUD_RESOURCES_DIR }) {
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".xml")
                files.push_back(entry.path());
        }
    }
    // A directory is listed in no fixed order; sorting makes the test go through the files alike
    // on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// The title a preview's window has: the file's first window's, or the
// file's name when it only has views.
std::string previewTitle(std::string const& path)
{
    // A search of the text, not a parse: it takes the first title key in the file, whichever
    // object holds it. A file must therefore give its window's title ahead of a button's. Entities
    // such as &amp; are not decoded, so a title that uses one would not match the window's.
    std::ifstream stream(path);
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::smatch match;
    if (std::regex_search(text, match, std::regex("<string key=\"title\">([^<]*)</string>")))
        return match[1];
    return path.substr(path.rfind('/') + 1);
}

} // namespace

// Our programs' interface files name classes of their own (MigrationAgent,
// QuorvelChargeBar, BatteryHUDController): the tool knows them, so that every
// file we ship validates without a warning, renders, and previews in a real
// window, whose program's work (a conversion, a battery's readings) does
// not start.
TEST_F(QuorvelUiTest, EveryShippedInterfaceFileValidatesRendersAndPreviews)
{
    // The loop below would pass without checking anything if no files were found, so a few known
    // names are looked for first.
    auto files = shippedInterfaceFiles();
    for (auto const* name : { "MigrationAgent.xml", "BatteryHUD.xml", "HUDPanel.xml" }) {
        EXPECT_TRUE(
            std::any_of(files.begin(), files.end(), [&](auto const& file) { return file.ends_with(name); }))
            << name << " is found";
    }
    // Not skipped when the server does not start: files are still validated and rendered, and just
    // the preview part is passed over.
    XServer x;
    for (auto const& file : files) {
        SCOPED_TRACE(file);
        auto validated = run({ "validate", file });
        EXPECT_EQ(validated.status, 0) << validated.err;
        EXPECT_EQ(validated.err, "") << "every class is known and every key read";

        auto png = path("shipped.png");
        auto rendered = run({ "render", file, "--output", png });
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        auto* surface = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        int opaque = 0;
        for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
            auto const* row = reinterpret_cast<uint32_t const*>(
                cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
            // This x is a column and hides the server x inside the loop.
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
                opaque += (row[x] >> 24) == 255;
        }
        cairo_surface_destroy(surface);
        EXPECT_GT(opaque, 0) << "something is drawn";

        if (!x.started())
            continue;
        // A new home for each file, so a .local folder found in it afterwards can only come from
        // this preview. It is declared before the child and so is destroyed after it.
        TemporaryFolder home;
        // The bus address points at a socket that does not exist, which keeps the preview off the
        // system bus of the machine running the tests.
        ChildProcess child(QUORVEL_UI_TOOL, { "preview", file },
            { { "DISPLAY", x.display() }, { "HOME", home.path() },
                { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/no-system-bus" } });
        auto title = previewTitle(file);
        EXPECT_TRUE(x.waitForWindow(title)) << title << "\n" << child.errors();
        EXPECT_FALSE(child.hasEnded()) << child.errors();
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local")) << "no program's work was done";
    }
}
