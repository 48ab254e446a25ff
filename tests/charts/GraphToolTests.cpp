/*
 * Runs the graph command as a child process and checks its exit status, its output and the files
 * it writes. The fixture stores a known day of sessions in a temporary home, and its helpers build
 * the arguments, run the program and name files in that home. The PNG tests read the pixels back
 * through cairo and compare them with positions worked out from the plot's rectangle and the day's
 * readings, while SVG and PDF go to outside readers. Further tests cover the choice of sessions,
 * the error messages, output paths that cannot be written, the help text and a missing graph
 * program.
 */
#include "History.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TemporaryHome.h"
#include <cairo.h>
#include <charts/ChartData.h>
#include <charts/ChartPainter.h>
#include <charts/Theme.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/FileManager.h>
#include <sys/stat.h>

using namespace Charts;
using History::Day;
using History::utc;
namespace fs = std::filesystem;

namespace {

// The command names a battery by its source and index joined with a dash, so this source with
// index 0 appears as graph-source-0 in messages and with index 3 as graph-source-3.
constexpr char const* source = "graph-source";

// quorvel graph run as users run it: a child process with its own HOME
// whose store holds the day of History.h for the battery "graph-source-0",
// in UTC and the C locale.
class GraphTool : public ::testing::Test {
protected:
    using Result = ChildProcess::Result;

    // The store is written by the test process itself, so the temporary home must already be in
    // place; as a member of the fixture it is built before SetUp runs. A failed save ends the test
    // here, before its body can misreport an empty store.
    void SetUp() override
    {
        auto saved = Model::MonitoringSessionStore::saveToFileSessions({ Day::session() }, source, 0);
        ASSERT_TRUE(saved.succeeded());
    }

    // The tool needs the word "graph" ahead of the arguments, while the graph program takes the
    // same arguments without it. Callers therefore leave the word out, and it is added when the
    // program is the tool.
    static Result run(std::vector<std::string> arguments, std::string const& program = QUORVEL_TOOL)
    {
        if (program == QUORVEL_TOOL)
            arguments.insert(arguments.begin(), "graph");
        // With TZ set to UTC, a time such as "2024-06-12 08:00" on the command line is the same
        // instant as utc(2024, 6, 12, 8) in the test. The bus address names a socket that does not
        // exist, which keeps the machine's own system bus out of the result.
        ChildProcess child(program, arguments,
            ChildProcess::Environment { { "TZ", "UTC" }, { "LC_ALL", "C" }, { "QUORVEL_ROOT", std::nullopt },
                { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus" } });
        // An EXPECT and not an ASSERT, since gtest's fatal checks can stand only in functions that
        // return void.
        EXPECT_TRUE(child.started());
        return child.result();
    }

    // The day's four hours of a graph, to a file of the test's folder.
    Result draw(std::string const& kind, std::string const& file, std::vector<std::string> more = {}) const
    {
        // The range is the same four hours as Day::start() to Day::end(), which the pixel tests
        // rely on when they turn a time into a column.
        std::vector<std::string> arguments { kind, "--source", source, "--from", "2024-06-12 08:00", "--to",
            "2024-06-12 12:00", "--output", path(file) };
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run(arguments);
    }

    std::string path(std::string const& file) const { return home.path() + "/" + file; }

    // The files of a folder, to see that nothing was left behind.
    static std::vector<std::string> filesIn(std::string const& folder)
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order, so the names are sorted to make
        // two listings comparable. Folders are listed by name too, but not entered.
        std::sort(names.begin(), names.end());
        return names;
    }

    // gtest builds a new fixture for each test, so no test sees the pictures or extra sessions
    // another one left.
    TemporaryHome home;
};

// Owns a cairo surface read from a PNG file. When the file is missing or broken, cairo hands back
// a surface in an error state instead of null, so ok() has to be checked before the pixels are
// read; destroying such a surface is allowed.
struct Png {
    cairo_surface_t* surface { nullptr };
    explicit Png(std::string const& path)
        : surface(cairo_image_surface_create_from_png(path.c_str()))
    { }
    ~Png() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // The pixel at column x, row y counted from the bottom, as 0xRRGGBB
    // (the pictures are opaque).
    uint32_t at(int x, int y) const
    {
        // Cairo stores the top row first, so the row is flipped: in a picture 450 high, y 0 reads
        // stored row 449. The stride is in bytes, which is why the offset is added before the cast
        // to 32-bit pixels.
        auto const* row = cairo_image_surface_get_data(surface)
            + size_t(height() - 1 - y) * size_t(cairo_image_surface_get_stride(surface));
        return reinterpret_cast<uint32_t const*>(row)[x] & 0xffffff;
    }
};

// Compares channel by channel, with the tolerance in steps of 0 to 255. A component of 0.5 becomes
// 128, so the default accepts 104 to 152; the wide margin allows for antialiased line pixels, and
// checks of flat areas pass a much smaller one.
bool isColor(uint32_t pixel, Gfx::Color const& color, int tolerance = 24)
{
    auto near = [&](int shift, float component) {
        return std::abs(int((pixel >> shift) & 0xff) - int(std::lround(component * 255))) <= tolerance;
    };
    return near(16, color.redComponent()) && near(8, color.greenComponent())
        && near(0, color.blueComponent());
}

struct ScaleCase {
    char const* theme;
    int scale;
};

// GraphTool is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class GraphPictures : public GraphTool, public ::testing::WithParamInterface<ScaleCase> { };

// The test computes where each reading must be drawn from the plot's
// rectangle, the day's readings and the time the picture spans.
TEST_P(GraphPictures, ThePngShowsEachReadingAtItsHeightAGapAndTheTimeOnMains)
{
    auto [themeName, scale] = GetParam();
    auto const& theme = *Theme::named(themeName);
    auto result = draw("charge", "charge.png",
        { "--width", "800", "--height", "450", "--scale", std::to_string(scale), "--theme", themeName });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    Png png(path("charge.png"));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 800 * scale);
    EXPECT_EQ(png.height(), 450 * scale);

    // The plot's rectangle is in unscaled points, so positions are worked out in points and
    // multiplied by the scale last. 10:00, halfway through the range, falls at minX plus half the
    // width, times the scale.
    auto plot = ChartPainter::plotRect({ 0, 0, 800, 450 }, ChartKind::Charge);
    auto column = [&](double time) {
        return int(std::floor(
            (plot.minX() + (time - Day::start()) / (Day::end() - Day::start()) * plot.width()) * scale));
    };
    // Rows are counted from the bottom, so the first one returned is the line's lower edge and the
    // last its upper edge.
    auto lineRows = [&](int x) {
        std::vector<int> rows;
        for (int y = 0; y < png.height(); ++y) {
            if (isColor(png.at(x, y), *theme.line))
                rows.push_back(y);
        }
        return rows;
    };
    // Minutes after 08:00: 08:30, 09:15, 11:20 and 11:50, where the charge is 80, 65, 60 and 75
    // percent.
    for (auto minute : { 30, 75, 200, 230 }) {
        double time = Day::start() + 60.0 * minute;
        double expected = (plot.minY() + Day::chargeAt(time) / 100 * plot.height()) * scale;
        auto rows = lineRows(column(time));
        ASSERT_FALSE(rows.empty()) << "no line at minute " << minute;
        // Pixel row y covers the heights from y to y + 1, hence the added 1: a line on rows 100
        // and 101 has its middle at 101.
        EXPECT_NEAR((rows.front() + rows.back() + 1) / 2.0, expected, 1.5 * scale) << "minute " << minute;
    }
    EXPECT_TRUE(lineRows(column(utc(2024, 6, 12, 10, 30))).empty()) << "the line crosses the time asleep";

    // A tenth of the way up the plot the charge line never passes, so these two pixels show the
    // ground alone, plain at 09:10 and shaded at 11:10.
    int row = int((plot.minY() + 0.1 * plot.height()) * scale);
    auto onBattery = png.at(column(utc(2024, 6, 12, 9, 10)), row);
    auto onMains = png.at(column(utc(2024, 6, 12, 11, 10)), row);
    EXPECT_TRUE(isColor(onBattery, *theme.plotBackground, 2)) << std::hex << onBattery;
    // The shade laid over the ground with its alpha.
    auto const& ground = *theme.plotBackground;
    auto const& mains = *theme.mains;
    float alpha = mains.alphaComponent();
    // With an alpha of 0.25, a top of 1 over a bottom of 0.6 gives 0.7. The check below leaves
    // three steps for rounding.
    auto over = [&](float top, float bottom) { return top * alpha + bottom * (1 - alpha); };
    Gfx::Color shade(Gfx::Color::Space::DeviceRGB, over(mains.redComponent(), ground.redComponent()),
        over(mains.greenComponent(), ground.greenComponent()),
        over(mains.blueComponent(), ground.blueComponent()), 1);
    EXPECT_TRUE(isColor(onMains, shade, 3)) << std::hex << onMains;
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, GraphPictures,
    ::testing::Values(
        ScaleCase { "light", 1 }, ScaleCase { "dark", 1 }, ScaleCase { "light", 2 }, ScaleCase { "dark", 2 }),
    [](auto const& info) { return std::string(info.param.theme) + std::to_string(info.param.scale); });

TEST_F(GraphTool, TheSvgIsWellFormedForAnIndependentReader)
{
    for (auto const* kind : { "charge", "power", "health" }) {
        auto file = std::string(kind) + ".svg";
        auto result = draw(kind, file, { "--width", "640", "--height", "360" });
        ASSERT_EQ(result.status, 0) << kind << ": " << result.err;
        // ElementTree raises an error on malformed XML, which shows as a nonzero status. The count
        // of more than 20 elements keeps a valid but nearly empty picture from passing.
        auto python = ChildProcess::run("/usr/bin/python3",
            { "-c",
                "import sys, xml.etree.ElementTree as ET\n"
                "root = ET.parse(sys.argv[1]).getroot()\n"
                "print(root.tag, root.get('width'), root.get('height'), sum(1 for _ in root.iter()) > 20)\n",
                path(file) });
        EXPECT_EQ(python.status, 0) << kind << ": " << python.err;
        EXPECT_EQ(python.out, "{http://www.w3.org/2000/svg}svg 640pt 360pt True\n") << kind;
    }
}

TEST_F(GraphTool, ThePdfOpensWithPdfinfoAtTheSizeAsked)
{
    for (auto const* kind : { "charge", "power", "health" }) {
        auto file = std::string(kind) + ".pdf";
        auto result = draw(kind, file, { "--width", "700", "--height", "400" });
        ASSERT_EQ(result.status, 0) << kind << ": " << result.err;
        auto info = ChildProcess::run("pdfinfo", { path(file) });
        EXPECT_EQ(info.status, 0) << kind << ": " << info.err;
        EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Page size:       700 x 400 pts"), std::string::npos) << info.out;
    }
}

TEST_F(GraphTool, OneSessionIsNamedAsTheSessionsCommandListsIt)
{
    // A session's name is accepted with or without its file extension.
    for (auto const* name : { "2024-06-12_080000", "2024-06-12_080000.monitoringsession" }) {
        auto result = run({ "charge", "--source", source, "--session", name, "--output", path("one.png") });
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        EXPECT_TRUE(Png(path("one.png")).ok()) << name;
    }
    // No --index is given, yet the message names battery graph-source-0, so this also checks that
    // the index defaults to 0.
    auto missing
        = run({ "charge", "--source", source, "--session", "2024-06-13_080000", "--output", path("x.png") });
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no session '2024-06-13_080000' is stored for battery graph-source-0"),
        std::string::npos)
        << missing.err;
}

TEST_F(GraphTool, EveryStoredSessionIsDrawnWhenNoTimeIsGiven)
{
    auto result = run({ "power", "--source", source, "--output", path("all.png") });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Png(path("all.png")).ok());
}

// A graph of some hours opens the files within reach of them, not a
// year's worth after them; a graph of everything opens every file, and
// names those it cannot read.
TEST_F(GraphTool, AGraphOfSomeHoursOpensOnlyTheFilesWithinReach)
{
    // The one-byte file cannot be read as a session, but its name places it a year after the
    // stored day. A complaint about it on stderr is thus the sign that it was opened: absent for
    // the four hours, present for the graph of everything, which still succeeds.
    auto folder = Model::MonitoringSessionStore::sessionsPathForBattery(source, 0);
    auto unreadable = folder + "/2025-06-12_080000.monitoringsession";
    ASSERT_TRUE(Base::FileManager::writeAtomically(unreadable, { reinterpret_cast<uint8_t const*>("x"), 1 }));
    auto some = draw("charge", "some.png");
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.err.find("2025-06-12_080000"), std::string::npos) << some.err;
    auto everything = run({ "charge", "--source", source, "--output", path("all.png") });
    EXPECT_EQ(everything.status, 0) << everything.err;
    EXPECT_NE(everything.err.find("2025-06-12_080000.monitoringsession: not a monitoring session"),
        std::string::npos)
        << everything.err;
}

// The message is the text after the "quorvel graph: " prefix and may be just its beginning, since
// the test searches for it within stderr.
struct ErrorCase {
    char const* name;
    std::vector<std::string> arguments;
    std::string message;
};

class GraphErrors : public GraphTool, public ::testing::WithParamInterface<ErrorCase> { };

TEST_P(GraphErrors, SayWhatIsWrongAndWriteNothing)
{
    auto const& test = GetParam();
    auto arguments = test.arguments;
    // The cases are built before a test has its home, so HOME stands in for the path until now.
    // Four characters are replaced and the slash stays: HOME/g.png becomes the home's path
    // followed by /g.png.
    for (auto& word : arguments) {
        if (word.starts_with("HOME/"))
            word = home.path() + word.substr(4);
    }
    auto message = test.message;
    if (auto at = message.find("HOME/"); at != std::string::npos)
        message.replace(at, 4, home.path());
    // Listing the home before and after the run shows that a refused graph leaves neither a
    // picture nor a temporary file there.
    auto before = filesIn(home.path());
    auto result = run(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("quorvel graph: " + message), std::string::npos) << result.err;
    EXPECT_EQ(filesIn(home.path()), before);
}

// Some cases pass one limit to reach the next. A width of 6000 is within the option's range, but
// at scale 2 it makes 12000 pixels, over the 10000 a side may have. 9000 by 9000 keeps both sides
// within bounds and fails on its 81000000 pixels. TheTimeAsleep lies inside the stored session's
// hours, but in its gap, so a session that overlaps the range is not enough.
INSTANTIATE_TEST_SUITE_P(Cases, GraphErrors,
    ::testing::Values(
        ErrorCase { "EmptyRange",
            { "charge", "--source", source, "--from", "2024-06-13", "--to", "2024-06-14", "--output",
                "HOME/g.png" },
            "nothing was recorded for battery graph-source-0 from 13 Jun 2024 00:00 to 14 Jun 2024 00:00" },
        ErrorCase { "TheTimeAsleep",
            { "charge", "--source", source, "--from", "2024-06-12 10:05", "--to", "2024-06-12 10:55",
                "--output", "HOME/g.png" },
            "nothing was recorded" },
        ErrorCase { "UnknownBattery", { "charge", "--source", "nobody", "--output", "HOME/g.png" },
            "no sessions are stored for battery nobody-0" },
        ErrorCase { "UnknownIndex",
            { "charge", "--source", source, "--index", "3", "--output", "HOME/g.png" },
            "no sessions are stored for battery graph-source-3" },
        ErrorCase { "ZeroWidth", { "charge", "--source", source, "--width", "0", "--output", "HOME/g.png" },
            "option '--width' needs a whole number from 240 to 10000, not '0'" },
        ErrorCase { "AbsurdHeight",
            { "charge", "--source", source, "--height", "1000000", "--output", "HOME/g.png" },
            "option '--height' needs a whole number from 160 to 10000" },
        ErrorCase { "TooWideWhenScaled",
            { "charge", "--source", source, "--width", "6000", "--scale", "2", "--output", "HOME/g.png" },
            "the picture would be 12000 by 1080 pixels; a side can have at most 10000" },
        ErrorCase { "TooManyPixels",
            { "charge", "--source", source, "--width", "9000", "--height", "9000", "--output", "HOME/g.png" },
            "the picture would have 81000000 pixels; at most 64000000 are drawn" },
        ErrorCase { "BadScale", { "charge", "--source", source, "--scale", "0", "--output", "HOME/g.png" },
            "option '--scale' needs a whole number from 1 to 4" },
        ErrorCase { "NoSuchFolder", { "charge", "--source", source, "--output", "HOME/missing/g.png" },
            "HOME/missing/g.png: cannot write the picture: No such file or directory" },
        ErrorCase { "UnknownFormat", { "charge", "--source", source, "--output", "HOME/g.gif" },
            "cannot tell the format of" },
        ErrorCase { "NoOutput", { "charge", "--source", source }, "give the picture's file with --output" },
        ErrorCase { "UnknownGraph", { "voltage", "--source", source, "--output", "HOME/g.png" },
            "no graph 'voltage'; give charge, power or health" },
        ErrorCase { "ImpossibleDate",
            { "charge", "--source", source, "--from", "2024-02-30", "--output", "HOME/g.png" },
            "option '--from' names a day that no calendar has, not '2024-02-30'" },
        ErrorCase { "NotADate",
            { "charge", "--source", source, "--to", "yesterday", "--output", "HOME/g.png" },
            "option '--to' needs a date as YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS], not 'yesterday'" },
        ErrorCase { "ReversedRange",
            { "charge", "--source", source, "--from", "2024-06-12 12:00", "--to", "2024-06-12 08:00",
                "--output", "HOME/g.png" },
            "--from must come before --to" },
        ErrorCase { "BadSpan", { "charge", "--source", source, "--last", "7x", "--output", "HOME/g.png" },
            "option '--last' needs a length of time" },
        ErrorCase { "SpanAndRange",
            { "charge", "--source", source, "--last", "7d", "--from", "2024-06-12", "--output",
                "HOME/g.png" },
            "give --last, or --from and --to, not both" },
        ErrorCase { "UnknownTheme",
            { "charge", "--source", source, "--theme", "blue", "--output", "HOME/g.png" },
            "no theme 'blue'; give light or dark" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(GraphTool, AnUnwritableFolderIsRefusedAndAnEarlierPictureKept)
{
    // Permission bits do not hold root back, so the refusal could not be seen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    auto folder = path("locked");
    fs::create_directory(folder);
    ASSERT_TRUE(Base::FileManager::writeAtomically(folder + "/g.png", std::vector<uint8_t> { 1, 2, 3 }));
    ::chmod(folder.c_str(), 0555);
    // The folder is read-only just for this run. Its mode is restored before the checks, so that
    // its contents can be deleted again even if one of them fails.
    auto result = draw("charge", "locked/g.png");
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot write the picture: Permission denied"), std::string::npos)
        << result.err;
    // One name and the old three bytes mean that the failed run neither left a temporary file nor
    // touched the earlier picture.
    EXPECT_EQ(filesIn(folder), std::vector<std::string> { "g.png" });
    EXPECT_EQ(fs::file_size(folder + "/g.png"), 3u);
}

TEST_F(GraphTool, AFolderInThePlaceOfThePictureIsRefusedAndLeftAlone)
{
    auto folder = path("taken.png");
    fs::create_directory(folder);
    auto result = draw("charge", "taken.png");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("taken.png: cannot write the picture: Is a directory"), std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::is_directory(folder));
    // The .local folder holds the store that SetUp filled; nothing else may have appeared beside
    // the folder.
    EXPECT_EQ(filesIn(home.path()), (std::vector<std::string> { ".local", "taken.png" }));
}

TEST_F(GraphTool, HelpPrintsTheUsageAndRunsNothing)
{
    // "charge --help" lacks --output, which would be an error in a real run, so help has to be
    // dealt with before the arguments are checked.
    for (auto const& arguments : { std::vector<std::string> { "--help" }, { "charge", "--help" } }) {
        auto viaTool = run(arguments);
        EXPECT_EQ(viaTool.status, 0) << viaTool.err;
        EXPECT_TRUE(viaTool.out.starts_with("Usage: quorvel graph charge|power|health --output FILE"))
            << viaTool.out;
        EXPECT_NE(viaTool.out.find("--last SPAN"), std::string::npos);
        // Run directly, the graph program must print the same text, usage line included, as it
        // does through the tool.
        auto direct = run(arguments, QUORVEL_GRAPH);
        EXPECT_EQ(direct.status, 0);
        EXPECT_EQ(direct.out, viaTool.out);
    }
    auto help = ChildProcess::run(QUORVEL_TOOL, { "help", "graph" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: quorvel graph")) << help.out;
    auto overview = ChildProcess::run(QUORVEL_TOOL, { "--help" });
    EXPECT_NE(overview.out.find("\n  graph "), std::string::npos) << overview.out;
}

// The tool runs the graph program beside itself, never one found on PATH;
// without it, it says so.
TEST_F(GraphTool, TheToolSaysWhenTheGraphProgramIsMissing)
{
    TemporaryFolder prefix;
    fs::create_directory(prefix.path() + "/bin");
    // A copy and not a link, so that the program really lies in the prefix's bin folder, where no
    // quorvel-graph stands beside it.
    fs::copy_file(QUORVEL_TOOL, prefix.path() + "/bin/quorvel");
    // Going up twice from the tool's path leads from bin/quorvel to the folder that holds bin, and
    // its lib is linked into the prefix so that the copy finds the same layout around it.
    fs::create_directory_symlink(
        fs::path(QUORVEL_TOOL).parent_path().parent_path() / "lib", prefix.path() + "/lib");
    // A program of that name on PATH must not stand in for it.
    fs::create_symlink(QUORVEL_GRAPH, prefix.path() + "/quorvel-graph");
    // The prefix comes first on PATH, so a search there would find the linked quorvel-graph and
    // print the help with status 0. Status 1 and an empty output show that no such search took
    // place.
    ChildProcess child(prefix.path() + "/bin/quorvel", { "graph", "--help" },
        ChildProcess::Environment { { "PATH", prefix.path() + ":/usr/bin:/bin" } });
    auto result = child.result();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("quorvel graph: the graph program " + prefix.path()
                  + "/bin/quorvel-graph is missing; install quorvel-graph beside quorvel"),
        std::string::npos)
        << result.err;
}

} // namespace
