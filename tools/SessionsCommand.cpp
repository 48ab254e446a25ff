// quorvel sessions: the stored sessions of a battery, newest first.

#include "Command.h"
#include "OneShotLog.h"
#include "SessionSource.h"
#include "TextFormat.h"
#include <algorithm>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>

namespace {

constexpr Option options[] = {
    { "source", Option::Value::Required, "ID",
        "Read the sessions stored under this service identifier instead of the battery's." },
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
};

void writeSessions(MonitoringSession::List const& sessions, std::string_view indent, OutputBuffer& output)
{
    std::vector<std::string> names;
    size_t width = 0;
    size_t countWidth = 1;
    for (auto const& session : sessions) {
        names.push_back(
            terminalText(MonitoringSessionStore::storedFileNameForSession(*session).value_or("(undated)")));
        width = std::max(width, names.back().size());
        countWidth = std::max(countWidth, std::to_string(session->events().size()).size());
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        auto const& session = *sessions[i];
        auto count = std::to_string(session.events().size());
        output << indent << names[i] << std::string(width - names[i].size() + 3, ' ')
               << std::string(countWidth - count.size(), ' ') << count
               << (session.events().size() == 1 ? " event    " : " events   ")
               << (session.summary() ? terminalText(session.summary()->text()) : std::string()) << '\n';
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
    if (sources->empty()) {
        printError("sessions", "no sessions are stored in " + MonitoringSessionStore::folderPath());
        return 0;
    }
    // Without a battery to ask, every stored battery is listed under its folder's name.
    bool listing = !arguments.has("source") && LocalBatteryManager::installedBatteries() == 0;
    OutputBuffer output;
    for (auto const& source : *sources) {
        MonitoringSessionStore::UnreadableFiles unreadable;
        auto sessions
            = MonitoringSessionStore::loadSessionsForBattery(source.identifier, source.index, unreadable);
        for (auto const& file : unreadable)
            printError("sessions", terminalText(file.path) + ": " + file.problem + "; skipped");
        if (!listing) {
            if (!sessions)
                printError("sessions", "no sessions are stored for battery " + source.folderName());
            else
                writeSessions(*sessions, "", output);
            continue;
        }
        output << source.folderName() << ":\n";
        writeSessions(sessions.value_or(MonitoringSession::List {}), "  ", output);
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
