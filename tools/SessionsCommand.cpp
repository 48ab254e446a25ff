// quorvel sessions: the stored sessions of a battery, newest first.

#include "Command.h"
#include "OneShotLog.h"
#include "SessionSource.h"
#include "TextFormat.h"
#include <algorithm>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <optional>
#include <string>
#include <vector>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

constexpr Option options[] = {
    { "source", Option::Value::Required, "ID",
        "Read the sessions stored under this service identifier instead of the battery's." },
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
};

// What the list shows of a session.
struct Row {
    // Both texts are stored already escaped by terminalText, so the widths writeRows measures are
    // those of what it prints.
    std::string name;
    size_t events { 0 };
    std::string summary;
};

// The sessions of a battery, newest first, read one at a time so that a long
// history is listed in the memory of its longest session; nothing when none
// are stored for it.
std::optional<std::vector<Row>> readRows(SessionSource const& source)
{
    std::vector<Row> rows;
    // The visitor turns each session into a row at once and keeps no session. The result tells
    // whether anything was listed for this battery, which an empty vector alone could not.
    bool listed = MonitoringSessionStore::visitSessionsForBattery(
        source.identifier, source.index, MonitoringSessionStore::Order::NewestFirst,
        [&](MonitoringSession const& session) {
            // When this is false the reason has already been printed on standard error, so the
            // session simply gets no row. "counted" ends the message about a session with some
            // unreadable events, whose others are counted.
            if (!SessionSource::reportUnreadableEvents("sessions", session, session.filePath(), "counted"))
                return;
            // A session for which the store can give no file name is still listed, as "(undated)",
            // and one without a summary gets an empty last column.
            rows.push_back({ terminalText(MonitoringSessionStore::storedFileNameForSession(session).value_or(
                                 "(undated)")),
                session.events().size(),
                session.summary() ? terminalText(session.summary()->text()) : std::string() });
        },
        [](MonitoringSessionStore::UnreadableFile const& file) {
            // An unreadable file is only reported here: it adds no row and does not change the
            // command's status.
            printError("sessions", terminalText(file.path) + ": " + file.problem + "; skipped");
        });
    // Nothing and an empty vector differ for the caller: run prints "no sessions are stored" for
    // the first, but writes an empty list for the second, as when every file was skipped.
    if (!listed)
        return std::nullopt;
    return rows;
}

// Works in two passes, since the column widths must be known before the first row is written.
// Names are padded on the right and counts on the left: with names of 10 and 12 characters, 5 and
// 3 spaces follow them.
void writeRows(std::vector<Row> const& rows, std::string_view indent, OutputBuffer& output)
{
    size_t width = 0;
    size_t countWidth = 1;
    for (auto const& row : rows) {
        width = std::max(width, row.name.size());
        countWidth = std::max(countWidth, std::to_string(row.events).size());
    }
    for (auto const& row : rows) {
        auto count = std::to_string(row.events);
        // The subtraction cannot wrap below zero because width is the largest name size. " event
        // " and " events   " are both ten characters long, so the summaries start in the same
        // column.
        output << indent << row.name << std::string(width - row.name.size() + 3, ' ')
               << std::string(countWidth - count.size(), ' ') << count
               << (row.events == 1 ? " event    " : " events   ") << row.summary << '\n';
    }
}

int run(Arguments const& arguments)
{
    OneShotLog log;
    std::string error;
    auto sources
        = SessionSource::fromArguments(arguments, SessionSource::WithoutBattery::EveryStoredSource, error);
    if (!sources) {
        printError("sessions", error);
        return 1;
    }
    // An empty store is no failure: the message goes to standard error and the status is 0.
    if (sources->empty()) {
        printError("sessions", "no sessions are stored in " + MonitoringSessionStore::folderPath());
        return 0;
    }
    // Without a battery to ask, every stored battery is listed under its folder's name.
    bool listing = !arguments.has("source") && LocalBatteryManager::installedBatteries() == 0;
    OutputBuffer output;
    for (auto const& source : *sources) {
        auto rows = readRows(source);
        if (!listing) {
            // A battery without sessions gets a message but does not end the loop, and the status
            // still comes from finishOutput.
            if (!rows)
                printError("sessions", "no sessions are stored for battery " + source.folderName());
            else
                writeRows(*rows, "", output);
            continue;
        }
        output << source.folderName() << ":\n";
        // Here a source without rows is not reported: its heading stands alone.
        writeRows(rows.value_or(std::vector<Row> {}), "  ", output);
    }
    return finishOutput(output, "sessions");
}

} // namespace

Command const sessionsCommand {
    .name = "sessions",
    .synopsis = "[--source ID] [--index N]",
    .summary = "List the stored monitoring sessions of a battery",
    .description = "Lists the sessions stored for a battery, newest first: the session's file name, its\n"
                   "number of events and its summary. The battery is this machine's battery N (its\n"
                   "service identifier names its folder in the store), or the one stored under --source.\n"
                   "On a machine without a battery, every battery of the store is listed. A session file\n"
                   "that cannot be read is named on standard error and skipped; the status stays 0 when\n"
                   "the rest was read.",
    .options = options,
    .operands = Command::Operands::None,
    .run = run,
};
