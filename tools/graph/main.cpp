// quorvel-graph: graphs of a battery's stored history (charge, power,
// health) drawn to a PNG, SVG or PDF file. `quorvel graph` runs it: the
// command-line tool itself loads no drawing library.

#include "../Arguments.h"
#include "../OneShotLog.h"
#include "../Output.h"
#include "../SessionSource.h"
#include "../TextFormat.h"
#include "TimeRangeOptions.h"
#include <algorithm>
#include <charts/ChartData.h>
#include <charts/ChartFile.h>
#include <charts/ChartPainter.h>
#include <charts/HistoryReader.h>
#include <charts/Theme.h>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <model/BatterySnapshot.h>
#include <model/BatterySnapshots.h>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/Date.h>
#include <platform/base/FileManager.h>
#include <string>
#include <vector>

using namespace Base;
using namespace Charts;
using namespace Model;

namespace {

constexpr std::string_view command = "graph";

constexpr Option options[] = {
    { "output", Option::Value::Required, "FILE",
        "Write the graph to FILE; its extension (.png, .svg or .pdf) chooses the format." },
    { "source", Option::Value::Required, "ID",
        "Draw the sessions stored under this service identifier instead of the battery's." },
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "session", Option::Value::Required, "NAME",
        "Draw one stored session, named by its file as 'quorvel sessions' lists it\n"
        "                    (2024-06-12_081500, with or without .monitoringsession)." },
    { "from", Option::Value::Required, "DATE",
        "Start at DATE (YYYY-MM-DD or YYYY-MM-DD HH:MM, local time)." },
    { "to", Option::Value::Required, "DATE", "End at DATE (default: the end of the history)." },
    { "last", Option::Value::Required, "SPAN", "The last SPAN up to now: 90m, 12h, 7d or 2w." },
    { "width", Option::Value::Required, "W", "The graph's width in points (240 to 10000, default 960)." },
    { "height", Option::Value::Required, "H", "The graph's height in points (160 to 10000, default 540)." },
    { "scale", Option::Value::Required, "S",
        "Pixels per point of a PNG (1 to 4, default 1; 2 for high-resolution screens)." },
    { "theme", Option::Value::Required, "NAME", "light (default) or dark." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
    { "help", Option::Value::None, {}, "Show this help and exit." },
};

constexpr std::string_view description
    = "Draws a battery's stored history to a picture: the readings of its stored sessions,\n"
      "read one session at a time, with our own drawing layer (cairo).\n"
      "\n"
      "Graphs:\n"
      "  charge   charge in percent over time; time on mains power shaded, sleep marked\n"
      "           (a triangle at the top, a band at the bottom until the wake-up), and\n"
      "           gaps where nothing was recorded left empty\n"
      "  power    watts out of the battery (above 0, discharging) and into it (below 0,\n"
      "           charging) over time\n"
      "  health   maximum capacity in percent of the design capacity over the battery's\n"
      "           life, from its snapshots and its sessions, with the cycle count\n"
      "\n"
      "The time shown is every stored session, or --session, or --from and --to, or --last.\n"
      "Axes are in local time. The battery is this machine's battery N, or the one stored\n"
      "under --source. A stored file that cannot be read is named and skipped. The picture\n"
      "is written whole or not at all; a side has at most 10000 pixels, a picture at most\n"
      "64000000. The command fails (status 1) when nothing was recorded in the time asked\n"
      "for, the battery has nothing stored, or the file cannot be written.";

void writeHelp(OutputBuffer& output)
{
    output << "Usage: quorvel graph charge|power|health --output FILE [OPTIONS]\n\n"
           << description << "\n\nOptions:\n";
    writeOptionTable(options, output);
}

// Prints the message and answers the exit status, so that a check can report and leave in one
// statement.
int fail(std::string const& message)
{
    printError(command, message);
    return 1;
}

// Puts the folder into the environment, replacing a value already there. run() calls this before
// it looks for any battery or stored file. The path goes in resolved, or as it was given when
// realpath() fails and answers null.
bool useMachineRoot(std::string const& root)
{
    if (!FileManager::isDirectoryAtPath(root)) {
        printError(command, "no folder '" + root + "' for --root");
        return false;
    }
    char resolved[PATH_MAX];
    ::setenv("QUORVEL_ROOT", ::realpath(root.c_str(), resolved) ? resolved : root.c_str(), 1);
    return true;
}

// The default format pads a day below ten with a space, which is taken off here: " 3 Jun 2024
// 08:05" becomes "3 Jun 2024 08:05".
std::string localTime(double time, char const* format = "%e %b %Y %H:%M")
{
    auto text = CalendarDate(time, TimeZone::defaultTimeZone()).descriptionWithCalendarFormat(format);
    return text.starts_with(' ') ? text.substr(1) : text;
}

// Text from a file, fit for a title: control characters become spaces.
std::string plainText(std::string text)
{
    // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative
    // there, fall below 0x20 and be turned into spaces.
    for (auto& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return text;
}

// What names the battery in the title: its maker and model as this
// machine reads them, or as its newest snapshot has them, and its folder.
std::string batteryName(SessionSource const& source, bool ofThisMachine)
{
    std::shared_ptr<Battery> battery;
    // The snapshots also serve this machine when the index is past its installed batteries, so a
    // battery that was taken out can still be titled by its stored name. If neither way gives a
    // battery, the folder alone names it.
    if (ofThisMachine && source.index < LocalBatteryManager::installedBatteries())
        battery = LocalBatteryManager(source.index, LocalBatteryManager::Use::OneReading).battery();
    else if (auto reading
             = BatterySnapshots::readFile(BatterySnapshots::pathForBattery(source.identifier, source.index));
             reading.snapshots && reading.snapshots->count() > 0)
        battery = reading.snapshots->shotAtIndex(reading.snapshots->count() - 1)->battery();
    std::string name;
    if (battery) {
        for (auto const* part : { &battery->manufacturer(), &battery->deviceName() }) {
            if (*part && !(*part)->text().empty())
                name += (name.empty() ? "" : " ") + plainText((*part)->text());
        }
    }
    // An identifier of more than 12 characters is cut to its first 8, an ellipsis and the index,
    // so one of 36 characters at index 0 ends in "…-0". A shorter one keeps the whole folder name.
    auto folder = source.folderName();
    // The identifier is long; its first digits tell it from another.
    if (source.identifier.size() > 12)
        folder = source.identifier.substr(0, 8) + "\u2026-" + std::to_string(source.index);
    if (name.empty())
        return "battery " + plainText(folder);
    return name + " (" + plainText(folder) + ")";
}

std::string titleOf(ChartKind kind, std::string const& battery)
{
    switch (kind) {
    case ChartKind::Charge:
        return "Charge of " + battery;
    case ChartKind::Power:
        return "Power of " + battery;
    case ChartKind::Health:
        return "Health of " + battery;
    }
    return battery;
}

// Groups the digits in threes and picks the singular or plural word. A comma goes in where the
// digits still to come are a multiple of three: 12345 has three left at position 2 and becomes
// "12,345". The test for position 0 keeps 123 from starting with a comma.
std::string countText(uint64_t count, std::string_view one, std::string_view many)
{
    auto digits = std::to_string(count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped + ' ' + std::string(count == 1 ? one : many);
}

// Checks the options first, then settles the time range, fills the chart data and writes the
// picture last. The order lets a mistyped option fail before any stored file is read. Each way out
// but the last returns 1 after a message has been printed.
int run(Arguments const& arguments)
{
    OneShotLog log;
    std::string error;
    auto const& operands = arguments.operands();
    if (operands.empty())
        return fail("which graph? give charge, power or health (run 'quorvel graph --help')");
    if (operands.size() > 1)
        return fail("unexpected argument '" + operands[1] + "'");
    auto kind = ChartData::kindNamed(operands.front());
    if (!kind)
        return fail("no graph '" + terminalText(operands.front()) + "'; give charge, power or health");

    auto output = arguments.value("output");
    if (!output || output->empty())
        return fail("give the picture's file with --output FILE.png, FILE.svg or FILE.pdf");
    auto format = ChartFile::formatForPath(*output);
    if (!format)
        return fail("cannot tell the format of '" + terminalText(*output)
            + "'; end its name with .png, .svg or .pdf");
    // Each number is read only if the one before it was good. The error text is therefore that of
    // the first bad option, and an empty scale stands for a failure of any of the three.
    auto width = arguments.integer("width", 960, 240, ChartFile::maximumSide, error);
    auto height = width ? arguments.integer("height", 540, 160, ChartFile::maximumSide, error) : std::nullopt;
    auto scale = height ? arguments.integer("scale", 1, 1, 4, error) : std::nullopt;
    if (!scale)
        return fail(error);
    // Sides that are each in range can still be too large once scaled: 10000 points at scale 2
    // would be 20000 pixels. So the size is checked again together with the scale.
    Gfx::Size size { float(*width), float(*height) };
    if (auto checked = ChartFile::checkSize(size, float(*scale)); checked.isError())
        return fail(checked.error().message());
    auto theme = Theme::named(arguments.value("theme").value_or("light"));
    if (!theme)
        return fail("no theme '" + terminalText(*arguments.value("theme")) + "'; give light or dark");

    // The session, the dates and the span exclude one another. Because of that, the later
    // assignments to the two ends of the range cannot overwrite a time the user gave.
    bool ranged = arguments.has("from") || arguments.has("to");
    if (arguments.has("session") && (ranged || arguments.has("last")))
        return fail("give --session, or --from and --to, or --last, not more than one");
    if (arguments.has("last") && ranged)
        return fail("give --last, or --from and --to, not both");
    std::optional<double> from;
    std::optional<double> to;
    // The assignment inside the condition is meant: the branch is taken only when the option was
    // given and its text did not parse. The parser has by then put the reason in the error string.
    if (auto text = arguments.value("from");
        text && !(from = TimeRangeOptions::parseDate("from", *text, error)))
        return fail(error);
    if (auto text = arguments.value("to"); text && !(to = TimeRangeOptions::parseDate("to", *text, error)))
        return fail(error);
    // Equal times are refused as well, since the range between them would be empty.
    if (from && to && *from >= *to)
        return fail("--from must come before --to");
    if (auto text = arguments.value("last")) {
        auto span = TimeRangeOptions::parseSpan("last", *text, error);
        if (!span)
            return fail(error);
        // The clock is read once and the start is counted back from that value, so the range is
        // exactly as long as the span asked for.
        to = Date::now()->timeIntervalSinceReferenceDate();
        from = *to - *span;
    }
    // Returns 1 directly instead of through fail(), because useMachineRoot() has already printed
    // the reason.
    if (auto root = arguments.value("root"); root && !useMachineRoot(*root))
        return 1;

    auto sources = SessionSource::fromArguments(arguments, SessionSource::WithoutBattery::Fail, error);
    if (!sources)
        return fail(error);
    // One battery is drawn, the first in the list, so a successful answer must hold at least one
    // source.
    auto source = sources->front();
    // Names a file that could not be read and returns, which leaves the rest of the history to be
    // drawn.
    auto skip = [](MonitoringSessionStore::UnreadableFile const& file) {
        printError(command, terminalText(file.path) + ": " + file.problem + "; skipped");
    };

    std::shared_ptr<MonitoringSession> session;
    if (auto name = arguments.value("session")) {
        // The name becomes the last part of a path. A slash or a leading dot could lead out of the
        // sessions folder, as "../x" would, and an empty name would become the bare extension.
        if (name->empty() || name->find('/') != std::string::npos || name->starts_with("."))
            return fail("'" + terminalText(*name) + "' cannot name a session file");
        auto file = *name;
        if (file.find(".monitoringsession") == std::string::npos)
            file += ".monitoringsession";
        auto path = FileManager::joinPath(
            MonitoringSessionStore::sessionsPathForBattery(source.identifier, source.index), file);
        // Looked up before reading, so that a mistyped name gets a hint to the list of sessions,
        // while a damaged file gets the reader's own problem text below.
        if (!FileManager::fileExistsAtPath(path))
            return fail("no session '" + terminalText(*name) + "' is stored for battery "
                + source.folderName() + " (see 'quorvel sessions')");
        std::string problem;
        session = MonitoringSessionStore::readSessionFile(path, problem);
        if (!session)
            return fail(terminalText(path) + ": " + problem);
        if (!session->date())
            return fail("the session '" + terminalText(*name) + "' holds no readings");
        // The range is that of the session, but at least a minute long: a session with a duration
        // of 0 would otherwise start and end at the same moment.
        from = session->date()->timeIntervalSinceReferenceDate();
        to = *from + std::max(session->duration(), 60.0);
    }
    // A graph of everything names every file that cannot be read.
    auto files = from || to || session ? HistoryReader::Files::WithinReach : HistoryReader::Files::Every;
    // Here one end or both are still open and the stored history fills them in. A session or a
    // span has set both and skips this block.
    if (!from || !to) {
        auto stored
            = HistoryReader::storedTimeSpan(source.identifier, source.index, *kind == ChartKind::Health);
        if (!stored)
            return fail("no sessions are stored for battery " + source.folderName());
        // With only an end given, the range reaches back at least an hour. If the end is 12:00 and
        // the history starts at 11:40, the start becomes 11:00. A history that starts after the
        // end gives the same hour, and the check for empty data reports it.
        if (!from)
            from = to ? std::min(stored->start, *to - 3600) : stored->start;
        // The history's end serves only if it lies after the start; otherwise the present time is
        // tried. A start in the future is later than both, and the next step gives it an hour, so
        // that the end always follows the start.
        if (!to)
            to = stored->end > *from ? stored->end : Date::now()->timeIntervalSinceReferenceDate();
        if (*to <= *from)
            to = *from + 3600;
    }

    // Each column of the data is a device pixel column; vector pictures
    // get two a point, for viewers that zoom.
    float columnScale = *format == ChartFile::Format::PNG ? float(*scale) : 2.0f;
    // The columns are counted from the plot's own rectangle, not from the whole picture. A plot
    // 800 points wide gets 1600 columns in a PNG at scale 2, and the lower limit of 1 keeps the
    // count from being zero.
    auto plot = ChartPainter::plotRect({ 0, 0, size.width, size.height }, *kind);
    ChartData data(*kind, *from, *to, std::max(1, int(std::lround(plot.width() * columnScale))));
    HistoryReader reader(data);
    // The session read above goes in directly, followed by finish(); the store is not gone through
    // again.
    if (session) {
        reader.addSession(*session);
        reader.finish();
    } else if (!reader.readStore(source.identifier, source.index, skip, files)) {
        return fail("no sessions are stored for battery " + source.folderName());
    }
    // Tested before anything is written, so a range without readings ends in a message and not in
    // a blank picture.
    if (data.isEmpty())
        return fail("nothing was recorded for battery " + source.folderName() + " from " + localTime(*from)
            + " to " + localTime(*to));

    // With a source given, the battery need not be in this machine, so only without that option
    // may the title come from the live battery.
    data.setTitle(titleOf(*kind, batteryName(source, !arguments.has("source"))));
    auto readings = *kind == ChartKind::Health
        ? countText(data.values().visibleCount(), "measurement", "measurements")
        : countText(data.values().visibleCount(), "reading", "readings");
    data.setSubtitle(localTime(*from) + " \u2013 " + localTime(*to) + " \u00b7 " + readings);
    ChartPainter painter(data, *theme);
    auto written = ChartFile::write(
        *output, *format, size, float(*scale), [&](Gfx::Rect const& bounds) { painter.draw(bounds); });
    if (written.isError())
        return fail(terminalText(written.error().text()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Leaves out the program's name. The min() covers an argument count of 0, where starting at
    // argv + 1 would lie past the end of the range.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    std::string error;
    auto arguments = Arguments::parse(words, options, error);
    if (!arguments) {
        printError(command, error);
        printError(command, "run 'quorvel graph --help' for its options");
        return 1;
    }
    // Answered before run(), which would insist on a graph and an output file. The options must
    // still parse, so an unknown one beside it is reported instead.
    if (arguments->has("help") || (!words.empty() && words.front() == "help")) {
        OutputBuffer output;
        writeHelp(output);
        return finishOutput(output, command);
    }
    return run(*arguments);
}
