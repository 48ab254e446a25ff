#include "MonitoringSessionStore.h"
#include <algorithm>
#include <platform/base/Array.h>
#include <platform/base/FileManager.h>
#include <platform/base/FolderLock.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>
#include <platform/base/StandardFolders.h>
#include <platform/base/SystemLog.h>
#include <set>
#include <strings.h>

namespace {

constexpr std::string_view sessionFileMarker = ".monitoringsession";

std::string batteryFolderPath(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(
        MonitoringSessionStore::folderPath(), identifier + "-" + std::to_string(index));
}

std::string layout3SessionsPath(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(batteryFolderPath(identifier, index), "Sessions");
}

using SaveResult = MonitoringSessionStore::SaveResult;

// Folders are made one level at a time, each only when missing; a failure is
// told in the result. The store folder's parents do not exist on a fresh
// Linux home, unlike the desktop platform's, so they are made too.
bool makeFolders(std::initializer_list<std::string> paths, SaveResult& result)
{
    bool first = true;
    for (auto const& path : paths) {
        bool made = FileManager::isDirectoryAtPath(path) || FileManager::createDirectoryAtPath(path, first);
        first = false;
        if (!made) {
            result.problems.push_back("could not make the folder " + path);
            return false;
        }
    }
    return true;
}

// The session in a file, or nothing with the reason in `problem`.
std::shared_ptr<MonitoringSession> readSession(std::string const& path, std::string& problem)
{
    auto contents = FileManager::readFile(path, MonitoringSessionStore::maximumSessionFileSize);
    if (!contents.bytes) {
        problem
            = FileManager::describeFailure(contents.failure, MonitoringSessionStore::maximumSessionFileSize);
        return nullptr;
    }
    auto session = objectCast<MonitoringSession>(KeyedUnarchiver::unarchiveObjectWithData(*contents.bytes));
    if (!session)
        problem = "not a monitoring session";
    return session;
}

// The names a session may take in its folder: the name of its start
// second, then the same with "_2", "_3" and so on before the marker. An
// underscore sorts after the marker's dot, so the loaders list them after
// the first, as later sessions of that second.
std::string candidateName(std::string const& first, size_t number)
{
    if (number == 1)
        return first;
    auto stem = first.substr(0, first.size() - sessionFileMarker.size());
    return stem + "_" + std::to_string(number) + std::string(sessionFileMarker);
}

constexpr size_t maximumCandidates = 1000;

// Whether the file at the path is the session's own: the file it was read
// from or written to, or a file holding the same session (a copy in another
// folder, or a save by another process that knew it).
bool isFileOfSession(std::string const& path, MonitoringSession const& session)
{
    if (session.filePath() == path)
        return true;
    std::string problem;
    auto stored = readSession(path, problem);
    return stored && stored->isSameSession(session);
}

// The name of the session's own file in the folder, when it has one there.
std::optional<std::string> ownFileIn(MonitoringSession const& session, std::string const& folder)
{
    auto const& path = session.filePath();
    auto slash = path.rfind('/');
    if (slash == std::string::npos || path.substr(0, slash) != folder || !FileManager::fileExistsAtPath(path))
        return std::nullopt;
    return path.substr(slash + 1);
}

// Takes the folder's lock and clears what killed writers left; the lock is
// released when the result goes. Without the lock (after a long wait) the
// work goes on, as the store reports no failure.
std::unique_ptr<FolderLock> prepareFolder(std::string const& folder)
{
    auto lock = FolderLock::lock(folder);
    if (!lock)
        SystemLog::write("Could not lock " + folder + "; saving without the lock");
    FileManager::removeStaleTemporaryFiles(folder);
    return lock;
}

} // namespace

std::optional<MonitoringSessionStore::List> MonitoringSessionStore::loadFolder(
    std::string const& folder, UnreadableFiles* unreadable)
{
    auto names = FileManager::contentsOfDirectoryAtPath(folder);
    if (!names)
        return std::nullopt;
    std::sort(names->begin(), names->end(),
        [](std::string const& a, std::string const& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    MonitoringSessionStore::List sessions;
    for (auto it = names->rbegin(); it != names->rend(); ++it) {
        if (it->find(sessionFileMarker) == std::string::npos)
            continue;
        auto path = FileManager::joinPath(folder, *it);
        std::string problem;
        auto session = readSession(path, problem);
        if (!session) {
            SystemLog::write("*** Got a nil session: (null)");
            if (unreadable)
                unreadable->push_back({ std::move(path), std::move(problem) });
            continue;
        }
        session->m_filePath = std::move(path);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

SaveResult MonitoringSessionStore::saveIntoFolder(
    List const& sessions, std::string const& folder, bool removeOthers)
{
    SaveResult result;
    auto lock = prepareFolder(folder);
    std::set<std::string> kept;
    for (auto const& session : sessions) {
        if (!session)
            continue;
        // A session without a date (read back without events) has no file
        // name; it is left out and the others are still saved.
        auto first = fileNameForSession(*session);
        if (!first)
            continue;
        bool unchanged = !session->isModified() && !session->isActive();
        // The file this session was read from or written to, when it is in
        // this folder, is its own.
        std::optional<std::string> chosen = ownFileIn(*session, folder);
        bool exists = chosen.has_value();
        if (chosen && kept.contains(*chosen))
            chosen.reset();
        // A session read from a file of some name, unchanged, is a copy of
        // what a file of that name holds: the migration copies folders so.
        std::string readName;
        if (auto slash = session->m_filePath.rfind('/'); slash != std::string::npos)
            readName = session->m_filePath.substr(slash + 1);
        for (size_t number = 1; !chosen && number <= maximumCandidates; ++number) {
            auto name = candidateName(*first, number);
            if (kept.contains(name))
                continue;
            auto path = FileManager::joinPath(folder, name);
            exists = FileManager::fileExistsAtPath(path);
            if (!exists || (unchanged && name == readName) || isFileOfSession(path, *session))
                chosen = name;
        }
        if (!chosen) {
            result.problems.push_back("no free file name for the session of " + *first + " in " + folder);
            continue;
        }
        kept.insert(*chosen);
        if (exists && unchanged)
            continue;
        auto path = FileManager::joinPath(folder, *chosen);
        if (KeyedArchiver::archiveRootObject(session.get(), path))
            session->m_filePath = path;
        else
            result.problems.push_back("could not write " + path);
    }
    if (!removeOthers)
        return result;
    auto names = FileManager::contentsOfDirectoryAtPath(folder);
    if (!names) {
        result.problems.push_back("could not list " + folder);
        return result;
    }
    for (auto const& name : *names) {
        auto path = FileManager::joinPath(folder, name);
        if (!kept.contains(name) && !FileManager::removeItemAtPath(path))
            result.problems.push_back("could not remove " + path);
    }
    return result;
}

std::string MonitoringSessionStore::folderPath()
{
    // "~/Library/Application Support/Quorvel" of the desktop platform.
    return FileManager::joinPath(StandardFolders::applicationSupport(), "Quorvel");
}

std::string MonitoringSessionStore::sessionsPathForIndex(int32_t index)
{
    return FileManager::joinPath(FileManager::joinPath(folderPath(), "Sessions"), std::to_string(index));
}

std::string MonitoringSessionStore::filePathForIndex(int32_t index)
{
    return FileManager::joinPath(folderPath(), "InternalBattery-" + std::to_string(index) + ".savedsessions");
}

bool MonitoringSessionStore::isSafeIdentifier(std::string_view identifier)
{
    return !identifier.empty() && identifier != "." && identifier != ".."
        && identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

std::optional<std::string> MonitoringSessionStore::fileNameForSession(MonitoringSession const& session)
{
    if (!session.date())
        return std::nullopt;
    return session.date()->descriptionWithCalendarFormat("%Y-%m-%d_%H%M%S") + std::string(sessionFileMarker);
}

std::optional<MonitoringSessionStore::List> MonitoringSessionStore::loadSessionsPre1_5ForIndex(int32_t index)
{
    // A root of another kind is treated like a file that yields nothing.
    auto bytes = FileManager::contentsAtPath(filePathForIndex(index), maximumLayout1FileSize);
    auto root = bytes ? objectCast<Array>(KeyedUnarchiver::unarchiveObjectWithData(*bytes)) : nullptr;
    if (!root)
        return std::nullopt;
    List sessions;
    for (auto const& object : *root) {
        if (auto session = std::dynamic_pointer_cast<MonitoringSession>(object))
            sessions.push_back(std::move(session));
    }
    return sessions;
}

SaveResult MonitoringSessionStore::saveToFilePre1_5Sessions(List const& sessions, int32_t index)
{
    SaveResult result;
    if (!makeFolders({ folderPath() }, result))
        return result;
    Array root(std::vector<std::shared_ptr<Object>>(sessions.begin(), sessions.end()), Mutability::Mutable);
    if (!KeyedArchiver::archiveRootObject(&root, filePathForIndex(index)))
        result.problems.push_back("could not write " + filePathForIndex(index));
    return result;
}

bool MonitoringSessionStore::existPre1_5Sessions(int32_t installedBatteries)
{
    bool found = false;
    for (int32_t index = 0; index < installedBatteries; ++index) {
        auto bytes = FileManager::contentsAtPath(filePathForIndex(index), maximumLayout1FileSize);
        if (bytes && KeyedUnarchiver::unarchiveObjectWithData(*bytes))
            found = true;
    }
    return found;
}

std::optional<MonitoringSessionStore::List> MonitoringSessionStore::loadSessionsForIndex(int32_t index)
{
    return loadFolder(sessionsPathForIndex(index), nullptr);
}

SaveResult MonitoringSessionStore::saveToFileSessions(List const& sessions, int32_t index)
{
    SaveResult result;
    if (!makeFolders(
            { folderPath(), FileManager::joinPath(folderPath(), "Sessions"), sessionsPathForIndex(index) },
            result))
        return result;
    return saveIntoFolder(sessions, sessionsPathForIndex(index), true);
}

SaveResult MonitoringSessionStore::saveToFileSession(
    std::shared_ptr<MonitoringSession> const& session, int32_t index)
{
    SaveResult result;
    if (!makeFolders(
            { folderPath(), FileManager::joinPath(folderPath(), "Sessions"), sessionsPathForIndex(index) },
            result))
        return result;
    return saveIntoFolder({ session }, sessionsPathForIndex(index), false);
}

bool MonitoringSessionStore::existPre1_7Sessions(int32_t installedBatteries)
{
    bool found = false;
    for (int32_t index = 0; index < installedBatteries; ++index) {
        if (loadSessionsForIndex(index))
            found = true;
    }
    return found;
}

std::optional<MonitoringSessionStore::List> MonitoringSessionStore::loadSessionsForBattery(
    std::string const& identifier, int32_t index)
{
    if (!isSafeIdentifier(identifier) || index < 0)
        return std::nullopt;
    return loadFolder(layout3SessionsPath(identifier, index), nullptr);
}

std::optional<MonitoringSessionStore::List> MonitoringSessionStore::loadSessionsForBattery(
    std::string const& identifier, int32_t index, UnreadableFiles& unreadable)
{
    if (!isSafeIdentifier(identifier) || index < 0)
        return std::nullopt;
    return loadFolder(layout3SessionsPath(identifier, index), &unreadable);
}

SaveResult MonitoringSessionStore::saveToFileSessions(
    List const& sessions, std::string const& identifier, int32_t index, bool removeMissing)
{
    SaveResult result;
    if (!isSafeIdentifier(identifier)) {
        result.problems.push_back("\"" + identifier + "\" cannot name a folder of the store");
        return result;
    }
    if (!makeFolders(
            { folderPath(), batteryFolderPath(identifier, index), layout3SessionsPath(identifier, index) },
            result))
        return result;
    return saveIntoFolder(sessions, layout3SessionsPath(identifier, index), removeMissing);
}

void MonitoringSessionStore::deleteFromDiskSession(
    std::shared_ptr<MonitoringSession> const& session, std::string const& identifier, int32_t index)
{
    if (!session || !isSafeIdentifier(identifier))
        return;
    auto first = fileNameForSession(*session);
    if (!first)
        return;
    auto folder = layout3SessionsPath(identifier, index);
    if (!FileManager::isDirectoryAtPath(folder))
        return;
    auto lock = prepareFolder(folder);
    // The session's own file, never another session's of the same second.
    if (auto own = ownFileIn(*session, folder)) {
        FileManager::removeItemAtPath(FileManager::joinPath(folder, *own));
        session->m_filePath.clear();
        return;
    }
    for (size_t number = 1; number <= maximumCandidates; ++number) {
        auto path = FileManager::joinPath(folder, candidateName(*first, number));
        if (!FileManager::fileExistsAtPath(path))
            break;
        if (isFileOfSession(path, *session)) {
            FileManager::removeItemAtPath(path);
            session->m_filePath.clear();
            return;
        }
    }
}

std::optional<std::string> MonitoringSessionStore::storedFileNameForSession(MonitoringSession const& session)
{
    if (auto slash = session.m_filePath.rfind('/'); slash != std::string::npos)
        return session.m_filePath.substr(slash + 1);
    return fileNameForSession(session);
}
