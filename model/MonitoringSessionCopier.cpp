#include "MonitoringSessionCopier.h"
#include "MonitoringSessionFolder.h"
#include <algorithm>
#include <platform/base/FileManager.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>
#include <platform/base/SystemLog.h>

MonitoringSessionCopier::MonitoringSessionCopier() = default;
MonitoringSessionCopier::~MonitoringSessionCopier() = default;

std::optional<MonitoringSessionStore::SaveResult> MonitoringSessionCopier::copyFolder(std::string const& from,
    std::string const& identifier, int32_t index, MonitoringSessionStore::UnreadableFiles& unreadable)
{
    using Store = MonitoringSessionStore;
    auto names = Store::sessionFileNames(from);
    if (!names)
        return std::nullopt;
    Store::SaveResult result;
    if (!Store::prepareBatteryFolder(identifier, index, result))
        return result;
    auto targetPath = Store::sessionsPathForBattery(identifier, index);
    // A folder copied into itself is locked once.
    if (m_lastTarget && m_lastTarget->path() == targetPath)
        m_lastTarget.reset();
    auto target = std::make_unique<MonitoringSessionFolder>(targetPath);
    std::map<std::string, Settled> settled;

    for (auto const& name : *names) {
        auto path = FileManager::joinPath(from, name);
        auto known = m_settled.find(path);
        std::optional<MonitoringSessionFolder::Facts> facts;
        if (known != m_settled.end())
            facts
                = MonitoringSessionFolder::Facts { known->second.firstName, path, true, known->second.start };

        std::optional<FileManager::Contents> contents;
        std::shared_ptr<MonitoringSession> session;
        if (!facts) {
            contents = FileManager::readFile(path, Store::maximumSessionFileSize);
            if (contents->bytes)
                session = objectCast<MonitoringSession>(
                    KeyedUnarchiver::unarchiveObjectWithData(*contents->bytes));
            if (!session) {
                SystemLog::write("*** Got a nil session: (null)");
                unreadable.push_back({ path,
                    contents->bytes
                        ? "not a monitoring session"
                        : FileManager::describeFailure(contents->failure, Store::maximumSessionFileSize) });
                continue;
            }
            // As read from the file, so neither modified nor active.
            facts = MonitoringSessionFolder::factsOf(*session);
            if (!facts)
                continue;
            facts->filePath = path;
        }

        auto placement = target->place(*facts);
        if (!placement || placement->keep)
            continue;
        auto written = FileManager::joinPath(target->path(), placement->name);
        if (!session) {
            // Settled bytes, copied as they are.
            contents = FileManager::readFile(path, Store::maximumSessionFileSize);
            if (!contents->bytes) {
                unreadable.push_back(
                    { path, FileManager::describeFailure(contents->failure, Store::maximumSessionFileSize) });
                continue;
            }
            if (target->write(placement->name, *contents->bytes))
                settled[written] = known->second;
            continue;
        }
        // The bytes the store would write; when they are the file's own, the
        // file is in its settled form and is copied as it is.
        auto encoded = KeyedArchiver::archivedDataWithRootObject(session.get());
        bool same = encoded == *contents->bytes;
        if (target->write(placement->name, same ? *contents->bytes : encoded) && same)
            settled[written] = Settled { facts->firstName, facts->start };
    }

    result = target->finish();
    // The source's lock goes only now, after the files copied from it.
    m_lastTarget = std::move(target);
    m_settled = std::move(settled);
    return result;
}
