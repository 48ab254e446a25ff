// hud-benchmark: quorvel-hud kept open on a virtual X server, beside the
// HUD before it read on a timer (QUORVEL_BEFORE_HUD, which scripts/bench
// builds from main's commit before the change): processor time and
// wake-ups of the idle HUD over SECONDS (the goal: only the reading timer's,
// under 50 ms in 10 minutes) and its resident memory; then a full redraw of
// the larger HUD (two batteries' rows and their details) beside bare cairo
// and pango drawing the same shapes and text (the goal: at most 1.5×), and
// a redraw of the HUD's history graphs beside cairo filling the same shapes
// and stroking one polyline of as many points (the goal: at most 1.5×).
//
//   hud-benchmark [SECONDS [ITERATIONS]]     (600 s idle, 300 redraws)
//
// Wake-ups are the voluntary context switches of all the program's
// threads: each time a thread sleeps, to run again when woken, counts one.
// Switches forced on a running thread by the scheduler are no wake-ups and
// depend on what else the machine runs; they are left out.

#include "BenchmarkSupport.h"
#include "tests/charts/History.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/XServer.h"
#include <charts/ChartPainter.h>
#include <charts/Theme.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <hud/ZRHUDBox.h>
#include <hud/ZRHUDPanel.h>
#include <hud/ZRHUDUtils.h>
#include <hud/ZRHUDView.h>
#include <pango/pangocairo.h>
#include <platform/gfx/Bitmap.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gui/TextField.h>
#include <platform/windowsystems/offscreen/OffscreenWindowSystem.h>
#include <sstream>
#include <string>
#include <thread>
#include <tools/hud/ChargeBar.h>
#include <tools/hud/ChargeHistory.h>
#include <tools/hud/ChargeHistoryView.h>
#include <unistd.h>
#include <utility>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

struct Usage {
    double cpuSeconds { 0 };
    long contextSwitches { 0 };
    long residentKiB { 0 };
};

long field(std::string const& text, std::string const& label)
{
    auto at = text.find(label);
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + label.size());
}

Usage usageOf(pid_t pid)
{
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string value;
    long ticks = 0;
    for (int i = 1; i <= 13 && fields >> value; ++i) {
        if (i >= 12)
            ticks += std::atol(value.c_str());
    }
    usage.cpuSeconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
    // The scheduler's own count, in nanoseconds, where the kernel keeps it:
    // the ticks above are 10 ms apart, a fifth of the goal.
    double scheduled = 0;
    bool haveSchedstat = true;
    auto taskFolder = "/proc/" + std::to_string(pid) + "/task";
    if (auto* folder = opendir(taskFolder.c_str())) {
        while (auto* entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream schedstat(taskFolder + "/" + entry->d_name + "/schedstat");
            double nanoseconds = 0;
            if (schedstat >> nanoseconds)
                scheduled += nanoseconds / 1e9;
            else
                haveSchedstat = false;
            std::ifstream status(taskFolder + "/" + entry->d_name + "/status");
            std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
            usage.contextSwitches += field(text, "\nvoluntary_ctxt_switches:");
        }
        closedir(folder);
    }
    if (haveSchedstat)
        usage.cpuSeconds = scheduled;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
    usage.residentKiB = field(text, "VmRSS:");
    return usage;
}

// The idle HUD: started, shown, left alone for the time. It reads a copy of
// the sample machine in memory where the system has a memory file system,
// as the kernel's /sys is: from a disk, a reading whose file's page was let
// go waits for the disk, which counts a wake-up the HUD would not have.
std::optional<Usage> idleHUD(std::string const& program, XServer const& x, int seconds)
{
    TemporaryFolder home;
    std::error_code error;
    bool inMemory = std::filesystem::is_directory("/dev/shm", error);
    TemporaryFolder machine(inMemory ? "/dev/shm" : TemporaryFolder::defaultBase());
    std::filesystem::copy(QUORVEL_SOURCE_DIR "/resources/sample-machine", machine.path(),
        std::filesystem::copy_options::recursive, error);
    if (error)
        return std::nullopt;
    ChildProcess hud(program, { "--root", machine.path() },
        { { "DISPLAY", x.display() }, { "HOME", home.path() }, { "XDG_CONFIG_HOME", std::nullopt },
            { "QUORVEL_UI_BACKEND", std::nullopt } });
    if (!x.waitForWindow("Battery"))
        return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto before = usageOf(hud.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto after = usageOf(hud.pid());
    if (hud.hasEnded())
        return std::nullopt;
    return Usage { after.cpuSeconds - before.cpuSeconds, after.contextSwitches - before.contextSwitches,
        after.residentKiB };
}

void reportIdle(char const* what, std::optional<Usage> const& usage, int seconds)
{
    if (!usage) {
        std::printf("%-28s did not run\n", what);
        return;
    }
    std::printf("%-28s %8.0f ms CPU   %6ld wake-ups (%5.2f a minute)   %7ld KiB resident\n", what,
        usage->cpuSeconds * 1000, usage->contextSwitches, usage->contextSwitches * 60.0 / seconds,
        usage->residentKiB);
}

// The best time of one draw, in µs, of each of two ways of drawing the same
// thing: blocks of `iterations` draws, taking turns, so that both meet the
// machine in the same moods.
std::pair<double, double> bestMicroseconds(
    int iterations, std::function<void()> const& ours, std::function<void()> const& reference)
{
    ours();
    reference();
    double best[2] = { 1e300, 1e300 };
    for (int round = 0; round < 7; ++round) {
        int side = 0;
        for (auto const* draw : { &ours, &reference }) {
            auto start = benchmark_support::Clock::now();
            for (int i = 0; i < iterations; ++i)
                (*draw)();
            best[side] = std::min(best[side], benchmark_support::secondsSince(start) / iterations * 1e6);
            ++side;
        }
    }
    return { best[0], best[1] };
}

// The path's elements, as cairo draws them.
void appendToCairo(cairo_t* cairo, BezierPath const& path)
{
    cairo_new_path(cairo);
    for (auto const& element : path.elements()) {
        auto const& p = element.points;
        switch (element.type) {
        case BezierPath::ElementType::MoveTo:
            cairo_move_to(cairo, p[0].x, p[0].y);
            break;
        case BezierPath::ElementType::LineTo:
            cairo_line_to(cairo, p[0].x, p[0].y);
            break;
        case BezierPath::ElementType::CurveTo:
            cairo_curve_to(cairo, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case BezierPath::ElementType::ClosePath:
            cairo_close_path(cairo);
            break;
        }
    }
}

// The larger HUD: two batteries' rows and two lines of details, 480 × 296.
void redraw(int iterations)
{
    OffscreenWindowSystem::install();
    Size size { 480, 296 };
    auto panel = Window::make<ZRHUDPanel>({ 0, 0, size.width, size.height }, Window::Borderless);
    panel->setTitle("Battery");
    auto hud = View::make<ZRHUDView>({ 0, 0, size.width, size.height });
    panel->setContentView(hud);
    hud->awakeFromNib();
    struct Text {
        Rect frame;
        std::string text;
        float size;
        bool bold;
    };
    std::vector<Text> const texts = {
        { { 12, 240, 240, 32 }, "68 %", 24, true },
        { { 232, 248, 236, 18 }, "Battery 1 · On battery", 11, false },
        { { 12, 200, 454, 18 }, "2 h 05 min remaining", 11, false },
        { { 12, 160, 240, 32 }, "90 %", 24, true },
        { { 232, 168, 236, 18 }, "Battery 2 · On battery", 11, false },
        { { 12, 120, 454, 18 }, "3 h 10 min remaining", 11, false },
        { { 12, 14, 454, 36 },
            "1: 12.0 W · health 90 % · 4500 mAh · 187 cycles\n2: 9.5 W · health 97 % · 5000 mAh · 12 cycles",
            10, false },
    };
    for (auto const& text : texts) {
        auto field = View::make<TextField>(text.frame);
        field->setFont("DejaVu Sans", text.size, text.bold);
        field->setTextColor(Color::colorWithCalibratedWhite(0.9f, 1));
        field->setStringValue(text.text);
        hud->addSubview(field);
    }
    std::vector<Rect> const bars = { { 14, 226, 452, 8 }, { 14, 146, 452, 8 } };
    for (size_t i = 0; i < bars.size(); ++i) {
        auto bar = View::make<ChargeBar>(bars[i]);
        bar->setFraction(i == 0 ? 0.68 : 0.9);
        hud->addSubview(bar);
    }
    auto box = View::make<ZRHUDBox>({ 14, 56, 452, 7 });
    hud->addSubview(box);

    auto bitmap = Bitmap::create(size);
    auto context = bitmap->createContext();
    auto* cairo = context->cairo();
    auto body = bezierPathWithRoundedRectBottom({ 0, 0, size.width, size.height - 18 }, 8);
    auto title = bezierPathWithRoundedRectTop({ 0, size.height - 18, size.width, 18 }, 8);
    auto* layout = pango_cairo_create_layout(cairo);
    auto [ours, reference] = bestMicroseconds(
        iterations, [&] { hud->displayRectIgnoringOpacity(hud->bounds(), *context); },
        [&] {
            cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cairo, 0, 0, 0, 0);
            cairo_paint(cairo);
            cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgba(cairo, 0.12, 0.12, 0.12, 0.9);
            appendToCairo(cairo, *body);
            cairo_fill(cairo);
            cairo_set_source_rgba(cairo, 0.25, 0.25, 0.25, 0.9);
            appendToCairo(cairo, *title);
            cairo_fill(cairo);
            pango_layout_set_markup(
                layout, "<span font_family='Lucida Grande' size='10240' weight='bold'>Battery</span>", -1);
            cairo_move_to(cairo, 220, 1);
            pango_cairo_show_layout(cairo, layout);
            for (auto const& text : texts) {
                auto* description = pango_font_description_new();
                pango_font_description_set_family(description, "DejaVu Sans");
                pango_font_description_set_absolute_size(description, text.size * PANGO_SCALE);
                pango_font_description_set_weight(
                    description, text.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
                pango_layout_set_font_description(layout, description);
                pango_font_description_free(description);
                pango_layout_set_text(layout, text.text.c_str(), -1);
                cairo_set_source_rgba(cairo, 0.9, 0.9, 0.9, 1);
                cairo_move_to(cairo, text.frame.x() + 2, size.height - text.frame.maxY());
                pango_cairo_show_layout(cairo, layout);
            }
            for (size_t i = 0; i < bars.size(); ++i) {
                auto bar = bars[i];
                double top = size.height - bar.maxY();
                double fraction = i == 0 ? 0.68 : 0.9;
                auto* track = cairo_pattern_create_linear(0, top + bar.height(), 0, top);
                cairo_pattern_add_color_stop_rgba(track, 0, 0.3, 0.3, 0.3, 0.6);
                cairo_pattern_add_color_stop_rgba(track, 1, 0.05, 0.05, 0.05, 0.6);
                cairo_set_source(cairo, track);
                cairo_rectangle(cairo, bar.x(), top, bar.width(), bar.height());
                cairo_fill(cairo);
                cairo_pattern_destroy(track);
                auto* filled = cairo_pattern_create_linear(0, top, 0, top + bar.height());
                cairo_pattern_add_color_stop_rgba(filled, 0, 0.6, 0.92, 0.45, 1);
                cairo_pattern_add_color_stop_rgba(filled, 0.5, 0.18, 0.6, 0.2, 1);
                cairo_pattern_add_color_stop_rgba(filled, 1, 0.6, 0.92, 0.45, 1);
                cairo_set_source(cairo, filled);
                cairo_rectangle(cairo, bar.x(), top, bar.width() * fraction, bar.height());
                cairo_fill(cairo);
                cairo_pattern_destroy(filled);
            }
            cairo_set_source_rgba(cairo, 0.5, 0.5, 0.5, 1);
            cairo_set_line_width(cairo, 1);
            cairo_move_to(cairo, 14, size.height - 59.5);
            cairo_line_to(cairo, 466, size.height - 59.5);
            cairo_stroke(cairo);
        });
    g_object_unref(layout);
    std::printf("%-46s %9.1f µs   cairo %9.1f µs   %5.2f×\n", "larger HUD 480 × 296, full redraw", ours,
        reference, ours / reference);
}

// Three hours of a battery's readings, one every 30 s, the last hour on
// mains: what a HUD's graph shows after it ran that long.
std::unique_ptr<ChargeHistory> threeHours(double end)
{
    auto history = std::make_unique<ChargeHistory>(3 * 3600, 30);
    for (double time = end - 3 * 3600; time <= end; time += 30) {
        double minutes = (time - (end - 3 * 3600)) / 60;
        bool plugged = minutes > 120;
        double charge = plugged ? 30 + (minutes - 120) / 2 : 90 - minutes / 2;
        history->addEvent(History::reading(time, { .charge = int(std::lround(charge)), .plugged = plugged }));
    }
    return history;
}

// The HUD's graphs: a redraw of two of them under their bars (the HUD's
// view with its history graph), beside cairo filling the same shapes (the
// plot's ground, the time on mains, the grid's lines) and stroking one
// polyline of as many points as the graph's line has.
void redrawWithGraphs(int iterations)
{
    Size size { 452, 36 };
    double end = 800'000'000;
    std::vector<std::shared_ptr<ChargeHistoryView>> graphs;
    for (int i = 0; i < 2; ++i) {
        auto graph = View::make<ChargeHistoryView>({ 0, 0, size.width, size.height });
        graph->setHistory(threeHours(end));
        graphs.push_back(graph);
    }
    auto plot = graphs.front()->plotRect();
    Charts::ChartData data(Charts::ChartKind::Charge, end - 3 * 3600, end, int(plot.width()));
    graphs.front()->history()->fill(data);
    std::vector<Point> points;
    Charts::ChartPainter painter(data, Charts::Theme::dark(), Charts::ChartPainter::Style::Compact);
    for (auto const& run : data.values().runs()) {
        for (auto const& point : run)
            points.push_back(painter.pointIn(plot, point.time, point.value));
    }
    auto mains = data.mainsSpans().spans();

    auto bitmap = Bitmap::create({ size.width, size.height * 2 });
    auto context = bitmap->createContext();
    auto* cairo = context->cairo();
    auto draw = [&] {
        for (size_t i = 0; i < graphs.size(); ++i) {
            GraphicsStateSaver saved;
            cairo_translate(cairo, 0, double(i) * size.height);
            graphs[i]->displayRectIgnoringOpacity(graphs[i]->bounds(), *context);
        }
    };
    auto referenceDraw = [&] {
        for (size_t i = 0; i < graphs.size(); ++i) {
            double top = double(i) * size.height;
            auto y = [&](float from) { return top + size.height - from; };
            cairo_set_source_rgba(cairo, 1, 1, 1, 0.06);
            cairo_rectangle(cairo, plot.x(), y(plot.maxY()), plot.width(), plot.height());
            cairo_fill(cairo);
            cairo_save(cairo);
            cairo_rectangle(cairo, plot.x(), y(plot.maxY()), plot.width(), plot.height());
            cairo_clip(cairo);
            cairo_set_source_rgba(cairo, 0.95, 0.75, 0.2, 0.22);
            for (auto const& span : mains) {
                auto from = painter.pointIn(plot, span.begin, 0);
                auto to = painter.pointIn(plot, span.end, 0);
                cairo_rectangle(cairo, from.x, y(plot.maxY()), std::max(to.x - from.x, 1.0f), plot.height());
                cairo_fill(cairo);
            }
            cairo_set_source_rgb(cairo, 0.25, 0.26, 0.29);
            cairo_set_line_width(cairo, 1);
            for (double value : { 0.0, 50.0, 100.0 }) {
                double row = std::round(y(painter.pointIn(plot, end, value).y)) + 0.5;
                cairo_move_to(cairo, plot.minX(), row);
                cairo_line_to(cairo, plot.maxX(), row);
                cairo_stroke(cairo);
            }
            cairo_set_source_rgb(cairo, 0.38, 0.7, 1.0);
            cairo_set_line_width(cairo, 1.25);
            cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
            for (auto const& point : points)
                cairo_line_to(cairo, point.x, y(point.y));
            cairo_stroke(cairo);
            cairo_restore(cairo);
        }
    };
    auto [ours, reference] = bestMicroseconds(iterations, draw, referenceDraw);
    // A reading as the HUD gets one, 30 s after the last, charging on as
    // the last hour did: each graph's chart made again and drawn where the
    // reading changes what it shows.
    double latest = end;
    double charge = 60;
    auto [anew, referenceAgain] = bestMicroseconds(
        iterations,
        [&] {
            latest += 30;
            charge = charge >= 100 ? 30 : charge + 0.25;
            for (auto const& graph : graphs) {
                graph->history()->addEvent(
                    History::reading(latest, { .charge = int(std::lround(charge)), .plugged = true }));
                graph->historyDidChange();
            }
            draw();
        },
        referenceDraw);
    char what[64];
    std::snprintf(what, sizeof what, "HUD redraw with its history graph (%zu points)", points.size());
    std::printf("%-46s %9.1f µs   cairo %9.1f µs   %5.2f×\n", what, ours, reference, ours / reference);
    std::printf("%-46s %9.1f µs   cairo %9.1f µs   %5.2f×\n", "  the same after a reading changed them", anew,
        referenceAgain, anew / referenceAgain);
}

} // namespace

int main(int argc, char** argv)
{
    auto arguments
        = benchmark_support::parseArguments(argc, argv, {}, { 600, 300 }, "[SECONDS [ITERATIONS]]");
    if (!arguments)
        return 2;
    int seconds = int(arguments->counts[0]);
    {
        XServer x;
        if (!x.started()) {
            std::printf("idle HUD: no virtual X server (%s)\n", x.whyNot().c_str());
        } else {
            std::printf("idle HUD over %d s, on mains (the reading timer every 30 s: %d wake-ups):\n",
                seconds, seconds / 30);
            reportIdle("quorvel-hud", idleHUD(QUORVEL_HUD_PATH, x, seconds), seconds);
            if (char const* before = std::getenv("QUORVEL_BEFORE_HUD"))
                reportIdle("before (no reading timer)", idleHUD(before, x, seconds), seconds);
            else
                std::printf(
                    "before: not built (QUORVEL_BEFORE_HUD is not set; scripts/bench hud builds it)\n");
        }
    }
    redraw(int(arguments->counts[1]));
    redrawWithGraphs(int(arguments->counts[1]));
    return 0;
}
