// quorvel export: sessions as CSV, stored ones or given files.

#include "Command.h"
#include "OneShotLog.h"
#include "SessionSource.h"
#include "TextFormat.h"
#include <model/CSVWriter.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <model/QVLEvent.h>
#include <platform/base/Array.h>
#include <platform/base/FileManager.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <utility>

using namespace Base;
using namespace Model;

namespace {

// The table cannot say which options exclude each other, so run() checks that: --excel against
// --separator, and --source or --index against session files.
constexpr Option options[] = {
    { "excel", Option::Value::None, {},
        "Separate fields with \";\", as spreadsheets in many locales expect." },
    { "separator", Option::Value::Required, "S",
        "Separate fields with S (\"\\t\" for a tab; default \",\")." },
    { "source", Option::Value::Required, "ID",
        "Export the sessions stored under this service identifier instead of the battery's." },
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
};

// Expects no null event in the list. What writeLine() answers is not looked at: the OutputBuffer
// behind the writer remembers a failed write, and run() learns of it from finishOutput().
void writeSession(MonitoringSession const& session, CSVWriter& csv)
{
    for (auto const& event : session.events())
        csv.writeLine(*event);
}

// A session file, or an old store file that holds a list of sessions;
// nothing with the reason in `problem`.
std::optional<MonitoringSession::List> readSessionFile(std::string const& path, std::string& problem)
{
    // Whether the file holds one session or an old list is known only after decoding, so both
    // kinds are read under the same limit.
    auto limit = MonitoringSessionStore::maximumLayout1FileSize;
    auto contents = FileManager::readFile(path, limit);
    if (contents.isError()) {
        problem = contents.error().message();
        return std::nullopt;
    }
    auto decoded = KeyedUnarchiver::unarchive(*contents);
    if (decoded.isError()) {
        problem = MonitoringSession::notASession(decoded.error());
        return std::nullopt;
    }
    // Set ahead of the casts because both empty answers below share this reason. After a success
    // the caller does not look at it.
    problem = "not a monitoring session";
    auto root = decoded.value();
    // A single session becomes a list of one, so that run() needs one loop for both kinds of file.
    if (auto session = objectCast<MonitoringSession>(root))
        return MonitoringSession::List { session };
    auto list = objectCast<Array>(root);
    if (!list)
        return std::nullopt;
    MonitoringSession::List sessions;
    for (auto const& object : *list) {
        // Objects of other classes in the list are passed over: two sessions and one other object
        // give a list of two.
        if (auto session = objectCast<MonitoringSession>(object))
            sessions.push_back(std::move(session));
    }
    // A list that was empty to begin with is a valid answer without sessions; a list holding only
    // other objects is not a session file.
    if (sessions.empty() && !list->isEmpty())
        return std::nullopt;
    return sessions;
}

// The arguments are checked and the stored battery is found before any output is made, so a
// mistake in them leaves standard output empty.
int run(Arguments const& arguments)
{
    // Held to the end of the command, as finding the battery and reading the sessions both go
    // through the model.
    OneShotLog log;
    std::string separator(1, ',');
    if (arguments.has("excel") && arguments.has("separator")) {
        printError("export", "give --excel or --separator, not both");
        return 1;
    }
    if (arguments.has("excel"))
        separator.assign(1, ';');
    if (auto given = arguments.value("separator")) {
        // The two typed characters \t become one tab. Any other text is taken whole, so a
        // separator may be longer than one character, such as "; ".
        separator = *given == "\\t" ? "\t" : *given;
        // Characters of numbers and of quoted fields would make fields that
        // no reader can tell apart: "--1" for -1 after "-".
        if (separator.empty() || separator.find_first_of("0123456789+-.\"'\n\r") != std::string::npos) {
            printError("export",
                "the separator cannot be empty or hold digits, signs, the decimal point, quotes or line "
                "breaks");
            return 1;
        }
    }
    auto const& files = arguments.operands();
    // The presence of the options counts, not their values: "--index 0" with a file is refused
    // although 0 is the default.
    if (!files.empty() && (arguments.has("source") || arguments.has("index"))) {
        printError("export", "give session files or --source and --index, not both");
        return 1;
    }

    std::optional<SessionSource> stored;
    if (files.empty()) {
        std::string error;
        // With Fail, a machine without a battery is an error and not a list of all stored
        // batteries. A successful answer then holds exactly one source, which is why front() below
        // is enough.
        auto sources = SessionSource::fromArguments(arguments, SessionSource::WithoutBattery::Fail, error);
        if (!sources) {
            printError("export", error);
            return 1;
        }
        stored = sources->front();
    }

    OutputBuffer output;
    // A failed write stops the export; finishOutput() tells of it.
    CSVWriter csv(separator, [&](std::string_view text) {
        // Text gathers in the buffer, so a failure shows only when a full megabyte is written out,
        // which can be many lines after the one that met it.
        output << text;
        return !output.hasFailed();
    });
    // The header goes before the first session's lines, or alone; a battery
    // without sessions gets none.
    bool headed = false;
    // The first call finds false and writes the header; later calls find true and do nothing.
    // Callers can therefore ask for it without knowing whether it is already out.
    auto writeHeader = [&] {
        if (!std::exchange(headed, true))
            csv.writeHeader();
    };
    int status = 0;
    if (stored) {
        // One session at a time, each dropped once written: a long history
        // is written in the memory of its longest session.
        bool listed = MonitoringSessionStore::visitSessionsForBattery(
            stored->identifier, stored->index, MonitoringSessionStore::Order::OldestFirst,
            [&](MonitoringSession const& session) {
                // A refused session returns before the header is asked for and leaves the status
                // at 0, while a refused session from a named file sets it to 1.
                if (!SessionSource::reportUnreadableEvents("export", session, session.filePath(), "exported"))
                    return;
                writeHeader();
                writeSession(session, csv);
            },
            [](MonitoringSessionStore::UnreadableFile const& file) {
                printError("export", terminalText(file.path) + ": " + file.problem + "; skipped");
            });
        // Returns ahead of the writeHeader() below, which would otherwise put out a header with
        // nothing under it.
        if (!listed) {
            printError("export", "no sessions are stored for battery " + stored->folderName());
            return 1;
        }
    }
    // With files, this is the header's only call, made before the first file is read, so it
    // appears even when none can be read. With stored sessions it matters when each of them was
    // skipped.
    writeHeader();
    for (auto const& file : files) {
        std::string problem;
        auto sessions = readSessionFile(file, problem);
        if (!sessions) {
            printError("export", terminalText(file) + ": " + problem);
            // One bad file does not end the export: the status is kept for the end and the next
            // file is tried.
            status = 1;
            continue;
        }
        // Sessions are judged one by one, so a list can lose one of them and still have the others
        // written.
        for (auto const& session : *sessions) {
            if (SessionSource::reportUnreadableEvents("export", *session, file, "exported"))
                writeSession(*session, csv);
            else
                status = 1;
        }
    }
    // Must come before finishOutput(): what the writer still hands over here has to be in the
    // buffer when it is flushed for the last time.
    csv.finish();
    // A failed write answers 1 even when each file was read; otherwise the status tells whether
    // something named by the user was skipped.
    if (finishOutput(output, "export") != 0)
        return 1;
    return status;
}

} // namespace

Command const exportCommand {
    .name = "export",
    .synopsis = "[--excel | --separator S] [--source ID] [--index N] [FILE...]",
    .summary = "Write monitoring sessions as CSV",
    .description = "Writes the events of monitoring sessions as CSV: a header, then one line per event, the\n"
                   "oldest session first. Without files, the sessions stored for this machine's battery N\n"
                   "(or for the battery stored under --source); with files, the sessions they hold, in\n"
                   "the order given. A file that holds no session is reported and skipped, and the\n"
                   "command then exits with status 1. A stored session file that cannot be read is\n"
                   "named on standard error and skipped; the status stays 0 when the rest was read.\n"
                   "Texts are quoted with their double quotes doubled. A separator cannot hold digits,\n"
                   "signs (+ -), the decimal point, quotes or line breaks.",
    .options = options,
    .operands = Command::Operands::Any,
    .run = run,
};
