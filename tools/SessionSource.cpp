/*
 * Works out which stored batteries a command should read, each as an identifier and an index. A
 * given --source is taken without asking the machine; otherwise an installed battery supplies its
 * identifier, and callers that allow it fall back to the folders found in the store. It also
 * decides whether a session with unreadable events can still be used.
 */
#include "SessionSource.h"
#include "Output.h"
#include "TextFormat.h"
#include <charconv>
#include <limits>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/FileManager.h>

using namespace Base;
using namespace HW;
using namespace Model;

std::optional<std::vector<SessionSource>> SessionSource::fromArguments(
    Arguments const& arguments, WithoutBattery withoutBattery, std::string& error)
{
    // Checked even when --source is given, because the index is the second half of a stored
    // battery's name.
    auto index = arguments.integer("index", 0, 0, std::numeric_limits<int32_t>::max(), error);
    if (!index)
        return std::nullopt;
    if (auto identifier = arguments.value("source")) {
        // The identifier becomes part of a folder name in the store, so it is checked before any
        // path is made from it.
        if (!MonitoringSessionStore::isSafeIdentifier(*identifier)) {
            error = "'" + *identifier + "' cannot name a battery of the store";
            return std::nullopt;
        }
        return std::vector { SessionSource { *identifier, int32_t(*index) } };
    }
    auto batteries = LocalBatteryManager::installedBatteries();
    if (*index < batteries) {
        // This manager is never started; it is made only to ask for the battery's identifier and
        // is gone on return.
        LocalBatteryManager manager { int32_t(*index) };
        return std::vector { SessionSource { manager.serviceUID(), int32_t(*index) } };
    }
    // An explicit --index asks for one battery, so it rules out the fallback. The list may be
    // empty, which is still a success: a caller that passes EveryStoredSource has to expect that.
    if (batteries == 0 && !arguments.has("index") && withoutBattery == WithoutBattery::EveryStoredSource)
        return storedSources();
    if (batteries == 0)
        error = "this machine has no battery; name the stored battery with --source (see 'quorvel sessions')";
    else
        error = "this machine has no battery " + std::to_string(*index)
            + " (batteries are numbered from 0 to " + std::to_string(batteries - 1) + ")";
    return std::nullopt;
}

std::vector<SessionSource> SessionSource::storedSources()
{
    std::vector<SessionSource> sources;
    auto store = MonitoringSessionStore::folderPath();
    auto names = FileManager::contentsOfDirectoryAtPath(store);
    if (!names)
        return sources;
    for (auto const& name : *names) {
        // Split at the last dash, since the identifier may hold dashes itself: "A-B-1" gives "A-B"
        // and 1. Names such as "-1" or "A-" lack one half and are passed over.
        auto dash = name.rfind('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == name.size())
            continue;
        int32_t index = 0;
        auto digits = std::string_view(name).substr(dash + 1);
        auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The number must read back exactly as written: "A-01" parses as 1 but is refused because
        // 1 is written "1". Trailing letters and numbers too large for int32_t are refused too.
        if (status != std::errc() || end != digits.data() + digits.size() || index < 0
            || std::to_string(index) != digits)
            continue;
        auto folder = FileManager::joinPath(FileManager::joinPath(store, name), "Sessions");
        if (FileManager::isDirectoryAtPath(folder))
            sources.push_back({ name.substr(0, dash), index });
    }
    return sources;
}

bool SessionSource::reportUnreadableEvents(std::string_view command, MonitoringSession const& session,
    std::string_view path, std::string_view shownAs)
{
    auto problem = session.unreadableEvents();
    if (problem.empty())
        return true;
    auto named = terminalText(path) + ": " + std::string(problem);
    // Without a list of events nothing can be shown, so the caller must skip the session. Any
    // other problem concerns only some events: it is told, and the session is still used.
    if (problem == MonitoringSession::noListOfEvents) {
        printError(command, named + "; skipped");
        return false;
    }
    printError(command, named + "; the others are " + std::string(shownAs));
    return true;
}
