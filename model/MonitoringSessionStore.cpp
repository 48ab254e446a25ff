// The session store: the class operations of MonitoringSession that keep
// sessions on disk.
#include "LocalBatteryManager.h"
#include "MonitoringSession.h"
#include <algorithm>
#include <platform/base/Array.h>
#include <platform/base/FileManager.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>
#include <platform/base/SystemLog.h>
#include <strings.h>

namespace {

constexpr std::string_view sessionFileMarker = ".monitoringsession";

std::string batteryFolderPath(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(MonitoringSession::folderPath(), identifier + "-" + std::to_string(index));
}

std::string layout3SessionsPath(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(batteryFolderPath(identifier, index), "Sessions");
}

// Folders are made one level at a time, each only when missing.
void makeFolder(std::string const& path)
{
    if (!FileManager::fileExistsAtPath(path))
        FileManager::createDirectoryAtPath(path, false);
}

// The store folder's parents do not exist on a fresh Linux home, unlike the
// desktop platform's, so they are made too.
void makeStoreFolder()
{
    auto path = MonitoringSession::folderPath();
    if (!FileManager::fileExistsAtPath(path))
        FileManager::createDirectoryAtPath(path, true);
}

std::optional<MonitoringSession::List> loadFolder(std::string const& folder)
{
    auto names = FileManager::contentsOfDirectoryAtPath(folder);
    if (!names)
        return std::nullopt;
    std::sort(names->begin(), names->end(),
        [](std::string const& a, std::string const& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    MonitoringSession::List sessions;
    for (auto it = names->rbegin(); it != names->rend(); ++it) {
        if (it->find(sessionFileMarker) == std::string::npos)
            continue;
        auto session = KeyedUnarchiver::unarchiveObjectOfClassWithFile<MonitoringSession>(
            FileManager::joinPath(folder, *it));
        if (!session) {
            SystemLog::write("*** Got a nil session: (null)");
            continue;
        }
        sessions.push_back(std::move(session));
    }
    return sessions;
}

void saveIntoFolder(MonitoringSession::List const& sessions, std::string const& folder, bool removeOthers)
{
    std::vector<std::string> kept;
    for (auto const& session : sessions) {
        if (!session)
            continue;
        // A session without a date (read back without events) has no file
        // name; it is left out and the others are still saved.
        auto name = MonitoringSession::fileNameForSession(*session);
        if (!name)
            continue;
        kept.push_back(*name);
        auto path = FileManager::joinPath(folder, *name);
        if (FileManager::fileExistsAtPath(path) && !session->isModified() && !session->isActive())
            continue;
        KeyedArchiver::archiveRootObject(session.get(), path);
    }
    if (!removeOthers)
        return;
    auto names = FileManager::contentsOfDirectoryAtPath(folder);
    if (!names)
        return;
    for (auto const& name : *names) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end())
            FileManager::removeItemAtPath(FileManager::joinPath(folder, name));
    }
}

} // namespace

std::string MonitoringSession::folderPath()
{
    return FileManager::expandTilde("~/Library/Application Support/Quorvel");
}

std::string MonitoringSession::sessionsPathForIndex(int32_t index)
{
    return FileManager::joinPath(FileManager::joinPath(folderPath(), "Sessions"), std::to_string(index));
}

std::string MonitoringSession::filePathForIndex(int32_t index)
{
    return FileManager::joinPath(folderPath(), "InternalBattery-" + std::to_string(index) + ".savedsessions");
}

bool MonitoringSession::isSafeIdentifier(std::string_view identifier)
{
    return !identifier.empty() && identifier != "." && identifier != ".."
        && identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

std::optional<std::string> MonitoringSession::fileNameForSession(MonitoringSession const& session)
{
    if (!session.date())
        return std::nullopt;
    return session.date()->descriptionWithCalendarFormat("%Y-%m-%d_%H%M%S") + std::string(sessionFileMarker);
}

std::optional<MonitoringSession::List> MonitoringSession::loadSessionsPre1_5ForIndex(int32_t index)
{
    // A root of another kind is treated like a file that yields nothing.
    auto root = KeyedUnarchiver::unarchiveObjectOfClassWithFile<Array>(filePathForIndex(index));
    if (!root)
        return std::nullopt;
    List sessions;
    for (auto const& object : *root) {
        if (auto session = std::dynamic_pointer_cast<MonitoringSession>(object))
            sessions.push_back(std::move(session));
    }
    return sessions;
}

void MonitoringSession::saveToFilePre1_5Sessions(List const& sessions, int32_t index)
{
    makeStoreFolder();
    Array root(std::vector<std::shared_ptr<Object>>(sessions.begin(), sessions.end()), Mutability::Mutable);
    KeyedArchiver::archiveRootObject(&root, filePathForIndex(index));
}

bool MonitoringSession::existPre1_5Sessions()
{
    bool found = false;
    for (int32_t index = 0; index < LocalBatteryManager::installedBatteries(); ++index) {
        if (KeyedUnarchiver::unarchiveObjectWithFile(filePathForIndex(index)))
            found = true;
    }
    return found;
}

std::optional<MonitoringSession::List> MonitoringSession::loadSessionsForIndex(int32_t index)
{
    return loadFolder(sessionsPathForIndex(index));
}

void MonitoringSession::saveToFileSessions(List const& sessions, int32_t index)
{
    makeStoreFolder();
    makeFolder(FileManager::joinPath(folderPath(), "Sessions"));
    makeFolder(sessionsPathForIndex(index));
    saveIntoFolder(sessions, sessionsPathForIndex(index), true);
}

void MonitoringSession::saveToFileSession(std::shared_ptr<MonitoringSession> const& session, int32_t index)
{
    makeStoreFolder();
    makeFolder(FileManager::joinPath(folderPath(), "Sessions"));
    makeFolder(sessionsPathForIndex(index));
    saveIntoFolder({ session }, sessionsPathForIndex(index), false);
}

bool MonitoringSession::existPre1_7Sessions()
{
    bool found = false;
    for (int32_t index = 0; index < LocalBatteryManager::installedBatteries(); ++index) {
        if (loadSessionsForIndex(index))
            found = true;
    }
    return found;
}

std::optional<MonitoringSession::List> MonitoringSession::loadSessionsForBattery(
    std::string const& identifier, int32_t index)
{
    if (!isSafeIdentifier(identifier) || index < 0)
        return std::nullopt;
    return loadFolder(layout3SessionsPath(identifier, index));
}

void MonitoringSession::saveToFileSessions(
    List const& sessions, std::string const& identifier, int32_t index, bool removeMissing)
{
    if (!isSafeIdentifier(identifier))
        return;
    makeStoreFolder();
    makeFolder(batteryFolderPath(identifier, index));
    makeFolder(layout3SessionsPath(identifier, index));
    saveIntoFolder(sessions, layout3SessionsPath(identifier, index), removeMissing);
}

void MonitoringSession::deleteFromDiskSession(
    std::shared_ptr<MonitoringSession> const& session, std::string const& identifier, int32_t index)
{
    if (!session || !isSafeIdentifier(identifier))
        return;
    auto name = fileNameForSession(*session);
    if (!name)
        return;
    auto path = FileManager::joinPath(layout3SessionsPath(identifier, index), *name);
    if (FileManager::fileExistsAtPath(path))
        FileManager::removeItemAtPath(path);
}
