#include "MonitoringSessionCopier.h"
#include "MonitoringSessionFolder.h"
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <model/internal/MonitoringSessionShape.h>
#include <mutex>
#include <platform/base/FileManager.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Base;

namespace Model {

MonitoringSessionCopier::MonitoringSessionCopier() = default;
MonitoringSessionCopier::~MonitoringSessionCopier() = default;

namespace {

using Store = MonitoringSessionStore;

// What reading a session file gives the copy: why it cannot be read, or
// the facts of its session with the bytes the store would write for it.
struct Prepared {
    std::optional<std::string> problem;
    std::optional<MonitoringSessionFolder::Facts> facts;
    std::vector<uint8_t> bytes;
    // The bytes are the file's own: it is in its settled form.
    bool same { false };
    // Some of the session's events could not be read; the others are copied.
    bool partial { false };
    // What preparing threw on a thread of the read-ahead, thrown again by
    // the copy, as if it had prepared the file itself.
    std::exception_ptr error;
};

Prepared prepare(std::string const& path)
{
    Prepared prepared;
    auto contents = FileManager::readFile(path, Store::maximumSessionFileSize);
    if (contents.isError()) {
        prepared.problem = contents.error().message();
        return prepared;
    }
    // A file in the form the store writes is copied as it is, and only its
    // first and last readings are decoded, for its name and its start (as
    // the store loads it); any other is decoded whole and archived again.
    bool settled = KeyedArchiver::rewritesUnchanged(*contents, monitoringSessionArchiveShape());
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(contents).value());
    auto root = KeyedUnarchiver::unarchive(
        bytes, settled ? KeyedUnarchiver::Decoding::Lazy : KeyedUnarchiver::Decoding::Eager);
    if (root.isError()) {
        prepared.problem = MonitoringSession::notASession(root.error());
        return prepared;
    }
    auto session = objectCast<MonitoringSession>(root.value());
    if (!session) {
        prepared.problem = "not a monitoring session";
        return prepared;
    }
    // A file decoded whole tells what it lacks; a settled file is copied as
    // it is, so nothing of it is lost.
    if (!settled) {
        auto unreadable = session->unreadableEvents();
        if (unreadable == MonitoringSession::noListOfEvents) {
            prepared.problem = std::string(unreadable);
            return prepared;
        }
        prepared.partial = !unreadable.empty();
    }
    // As read from the file, so neither modified nor active.
    prepared.facts = MonitoringSessionFolder::factsOf(*session);
    if (!prepared.facts)
        return prepared;
    prepared.facts->filePath = path;
    if (settled) {
        prepared.same = true;
        session.reset();
        prepared.bytes = bytes.use_count() == 1 ? std::move(*bytes) : *bytes;
        return prepared;
    }
    // The bytes the store would write; when they are the file's own, the
    // file is in its settled form all the same.
    auto encoded = KeyedArchiver::archivedDataWithRootObject(session.get());
    prepared.same = encoded == *bytes;
    prepared.bytes = std::move(encoded);
    return prepared;
}

// Reads and encodes the files of a folder on threads of their own (one per
// processor, up to four), ahead of the copy, which takes them in order:
// decoding and encoding are most of a copy's work, and the writes need not
// wait for them. The threads keep working while the copy waits for the disk
// to flush a batch, up to maximumAhead files or maximumAheadBytes of
// prepared bytes, so that memory does not grow with the sessions' size. The
// sessions are made and freed on those threads.
class ReadAhead {
public:
    // Prepares the paths that are not empty.
    explicit ReadAhead(std::vector<std::string> paths)
        : m_paths(std::move(paths))
        , m_prepared(m_paths.size())
    {
        for (size_t index = 0; index < m_paths.size(); ++index) {
            if (!m_paths[index].empty())
                m_order.push_back(index);
        }
        size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
        for (size_t i = 0; i < std::min(threads, m_order.size()); ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~ReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    Prepared take(size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_prepared[index].has_value(); });
        auto prepared = std::move(*m_prepared[index]);
        m_prepared[index].reset();
        --m_inFlight;
        m_aheadBytes -= prepared.bytes.size();
        lock.unlock();
        m_changed.notify_all();
        if (prepared.error)
            std::rethrow_exception(prepared.error);
        return prepared;
    }

private:
    void run()
    {
        for (;;) {
            size_t index = 0;
            {
                // Files are handed out in order, so the one the copy waits
                // for is always being prepared or done.
                std::unique_lock lock(m_mutex);
                // The file the copy waits for is handed out before any
                // other, so waiting for it to be taken always ends.
                m_changed.wait(lock, [&] {
                    return m_stopped
                        || (m_inFlight < maximumAhead
                            && (m_inFlight == 0 || m_aheadBytes < maximumAheadBytes));
                });
                if (m_stopped || m_next >= m_order.size())
                    return;
                index = m_order[m_next++];
                ++m_inFlight;
            }
            Prepared prepared;
            try {
                prepared = prepare(m_paths[index]);
            } catch (...) {
                prepared.error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_aheadBytes += prepared.bytes.size();
                m_prepared[index] = std::move(prepared);
            }
            m_changed.notify_all();
        }
    }

    std::vector<std::string> const m_paths;
    std::vector<size_t> m_order;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<Prepared>> m_prepared;
    size_t m_next { 0 };
    static constexpr size_t maximumAhead = 64;
    static constexpr size_t maximumAheadBytes = size_t(16) << 20;
    // Handed out and not yet taken.
    size_t m_inFlight { 0 };
    // The bytes of the prepared files not yet taken.
    size_t m_aheadBytes { 0 };
    bool m_stopped { false };
    std::vector<std::thread> m_threads;
};

bool isSameFolder(std::string const& a, std::string const& b)
{
    struct stat first { };
    struct stat second { };
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return a == b;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

std::optional<MonitoringSessionStore::SaveResult> MonitoringSessionCopier::copyFolder(std::string const& from,
    std::string const& identifier, int32_t index, MonitoringSessionStore::UnreadableFiles& unreadable,
    Progress const& progress)
{
    auto names = Store::sessionFileNames(from);
    if (!names)
        return std::nullopt;
    // Told before the target's lock is waited for.
    if (progress)
        progress(0, names->size());
    Store::SaveResult result;
    if (!Store::prepareBatteryFolder(identifier, index, result))
        return result;
    auto targetPath = Store::sessionsPathForBattery(identifier, index);
    // A folder copied into itself is locked once.
    if (m_lastTarget && m_lastTarget->path() == targetPath)
        m_lastTarget.reset();
    auto target = std::make_unique<MonitoringSessionFolder>(targetPath);
    std::map<std::string, Settled> settled;

    // Files this copier wrote settled need no decoding. A folder copied into
    // itself is read file by file, as each write may replace a file to come.
    std::vector<std::string> paths;
    paths.reserve(names->size());
    for (auto const& name : *names) {
        auto path = FileManager::joinPath(from, name);
        paths.push_back(m_settled.contains(path) ? std::string {} : std::move(path));
    }
    std::optional<ReadAhead> readAhead;
    if (!isSameFolder(from, targetPath))
        readAhead.emplace(paths);

    for (size_t i = 0; i < names->size(); ++i) {
        if (progress && i > 0)
            progress(i, names->size());
        auto path = FileManager::joinPath(from, (*names)[i]);
        auto known = m_settled.find(path);
        if (known != m_settled.end()) {
            auto facts
                = MonitoringSessionFolder::Facts { known->second.firstName, path, true, known->second.start };
            auto placement = target->place(facts);
            if (!placement || placement->keep)
                continue;
            // Settled bytes, copied as they are.
            auto contents = FileManager::readFile(path, Store::maximumSessionFileSize);
            if (contents.isError()) {
                unreadable.push_back({ path, contents.error().message() });
                continue;
            }
            if (target->write(placement->name, *contents))
                settled[FileManager::joinPath(target->path(), placement->name)] = known->second;
            continue;
        }

        auto prepared = readAhead ? readAhead->take(i) : prepare(path);
        if (prepared.problem) {
            // The caller names the file to the person; the log keeps its line.
            SystemLog::writeToLoggerOnly("*** Got a nil session: (null)");
            unreadable.push_back({ path, std::move(*prepared.problem) });
            continue;
        }
        if (!prepared.facts)
            continue;
        auto placement = target->place(*prepared.facts);
        if (!placement || placement->keep)
            continue;
        bool written = target->write(placement->name, prepared.bytes);
        if (written && prepared.same)
            settled[FileManager::joinPath(target->path(), placement->name)]
                = Settled { prepared.facts->firstName, prepared.facts->start };
        if (written && prepared.partial)
            unreadable.push_back(
                { path, std::string(MonitoringSession::someEventsUnreadable) + "; the others are copied" });
    }
    readAhead.reset();

    result = target->finish();
    if (progress)
        progress(names->size(), names->size());
    // The source's lock goes only now, after the files copied from it.
    m_lastTarget = std::move(target);
    m_settled = std::move(settled);
    return result;
}

} // namespace Model
