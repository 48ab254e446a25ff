#include "MonitoringSessionFolder.h"
#include <platform/base/FileManager.h>
#include <platform/base/FolderLock.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <utility>

using namespace Base;

namespace Model {

namespace {

constexpr std::string_view sessionFileMarker = ".monitoringsession";
constexpr size_t maximumCandidates = 1000;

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

// The name of the session's own file in the folder, when it has one there.
std::optional<std::string> ownFileIn(std::string const& path, std::string const& folder)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(0, slash, folder) != 0 || slash != folder.size()
        || !FileManager::fileExistsAtPath(path))
        return std::nullopt;
    return path.substr(slash + 1);
}

// Takes the folder's lock and clears what killed writers left. Without the
// lock (after a long wait) the work goes on, as the store reports no failure.
std::unique_ptr<FolderLock> prepareFolder(std::string const& folder)
{
    auto lock = FolderLock::lock(folder);
    if (!lock)
        SystemLog::write("Could not lock " + folder + "; saving without the lock");
    FileManager::removeStaleTemporaryFiles(folder);
    return lock;
}

} // namespace

std::optional<MonitoringSessionFolder::Facts> MonitoringSessionFolder::factsOf(
    MonitoringSession const& session)
{
    auto first = MonitoringSessionStore::fileNameForSession(session);
    if (!first)
        return std::nullopt;
    return Facts { std::move(*first), session.filePath(), !session.isModified() && !session.isActive(),
        session.start() };
}

MonitoringSessionFolder::MonitoringSessionFolder(std::string folder)
    : m_lock(prepareFolder(folder))
    , m_batch(std::move(folder))
{ }

MonitoringSessionFolder::~MonitoringSessionFolder()
{
    m_batch.commit();
}

// Whether the file at the path is the session's own: the file it was read
// from or written to, or a file holding the same session (a copy in another
// folder, or a save by another process that knew it).
bool MonitoringSessionFolder::isFileOfSession(std::string const& path, Facts const& facts) const
{
    if (facts.filePath == path)
        return true;
    std::string problem;
    auto stored = MonitoringSessionStore::readSessionFile(path, problem);
    return stored && facts.start && stored->start() == facts.start;
}

std::optional<MonitoringSessionFolder::Placement> MonitoringSessionFolder::place(Facts const& facts)
{
    // The file this session was read from or written to, when it is in
    // this folder, is its own.
    std::optional<std::string> chosen = ownFileIn(facts.filePath, path());
    bool exists = chosen.has_value();
    if (chosen && m_placed.contains(*chosen))
        chosen.reset();
    // A file of the session's second is taken when it is free or holds this
    // very session (a copy made by an earlier run); one that holds another
    // session of the same second is left to it, whatever its name.
    for (size_t number = 1; !chosen && number <= maximumCandidates; ++number) {
        auto name = candidateName(facts.firstName, number);
        if (m_placed.contains(name))
            continue;
        auto candidate = FileManager::joinPath(path(), name);
        exists = FileManager::fileExistsAtPath(candidate);
        if (!exists || isFileOfSession(candidate, facts))
            chosen = name;
    }
    if (!chosen) {
        m_result.problems.push_back(
            "no free file name for the session of " + facts.firstName + " in " + path());
        return std::nullopt;
    }
    m_placed.insert(*chosen);
    return Placement { std::move(*chosen), exists && facts.unchanged };
}

std::optional<std::string> MonitoringSessionFolder::fileOf(Facts const& facts) const
{
    if (auto own = ownFileIn(facts.filePath, path()))
        return own;
    for (size_t number = 1; number <= maximumCandidates; ++number) {
        auto name = candidateName(facts.firstName, number);
        auto candidate = FileManager::joinPath(path(), name);
        if (!FileManager::fileExistsAtPath(candidate))
            break;
        if (isFileOfSession(candidate, facts))
            return name;
    }
    return std::nullopt;
}

bool MonitoringSessionFolder::write(std::string const& name, std::span<uint8_t const> bytes)
{
    if (m_batch.add(name, bytes))
        return true;
    m_result.problems.push_back("could not write " + FileManager::joinPath(path(), name));
    return false;
}

void MonitoringSessionFolder::save(MonitoringSession& session)
{
    auto facts = factsOf(session);
    if (!facts)
        return;
    auto placement = place(*facts);
    if (!placement || placement->keep)
        return;
    if (write(placement->name, KeyedArchiver::archivedDataWithRootObject(&session)))
        session.m_filePath = FileManager::joinPath(path(), placement->name);
}

MonitoringSessionStore::SaveResult MonitoringSessionFolder::finish(Others others)
{
    for (auto const& name : m_batch.commit())
        m_result.problems.push_back("could not write " + FileManager::joinPath(path(), name));
    if (others == Others::Remove) {
        if (auto names = FileManager::contentsOfDirectoryAtPath(path())) {
            for (auto const& name : *names) {
                auto entry = FileManager::joinPath(path(), name);
                if (!m_placed.contains(name) && !FileManager::removeItemAtPath(entry))
                    m_result.problems.push_back("could not remove " + entry);
            }
        } else {
            m_result.problems.push_back("could not list " + path());
        }
    }
    return std::exchange(m_result, {});
}

} // namespace Model
