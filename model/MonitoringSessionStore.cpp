/*
 * Loads, visits, saves and deletes monitoring sessions on disk in three layouts. Path builders
 * turn a battery index or identifier into a folder, whose session files are listed newest first
 * and decoded, lazily for lists and whole for visits. Saves first make missing folders; layouts 2
 * and 3 then go through a MonitoringSessionFolder, which holds the folder's lock until its
 * finish() is done, while layout 1 archives one array. The visit of records shares its reading
 * with a helper thread through one mutex-guarded slot. Between calls nothing is remembered here
 * but the files and the m_filePath set in each session.
 */
#include "MonitoringSessionStore.h"
#include "MonitoringSessionFolder.h"
#include <algorithm>
#include <condition_variable>
#include <model/internal/SessionRecordDecoder.h>
#include <mutex>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/FileManager.h>
#include <platform/base/StandardFolders.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <strings.h>
#include <thread>

using namespace Base;

namespace Model {

namespace {

// Looked for anywhere in a name, not just at its end, when a folder is listed;
// fileNameForSession() appends it to the start's date.
constexpr std::string_view sessionFileMarker = ".monitoringsession";

// The start a session file's name gives ("2007-06-12_143012..."), read in
// the time zone of this run; nothing for a name of another form.
std::optional<double> startNamedBy(std::string_view name)
{
    // Each "d" stands for one digit and the other characters for themselves. Only this prefix is
    // checked, so "2007-06-12_143012_2.monitoringsession" gives the same start as the name without
    // "_2". It has to match the format in fileNameForSession().
    constexpr std::string_view form = "dddd-dd-dd_dddddd";
    if (name.size() < form.size())
        return std::nullopt;
    for (size_t i = 0; i < form.size(); ++i) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (form[i] == 'd' ? !digit : name[i] != form[i])
            return std::nullopt;
    }
    // Relies on the loop above having found digits at these places: for "143012" at 11, number(11,
    // 2) makes 1 * 10 + 4 = 14, the hour.
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + (name[i] - '0');
        return value;
    };
    auto date = CalendarDate::fromComponents(
        number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(13, 2), number(15, 2));
    // Digits in the right places need not make a date, such as a month 13; a name that gives none
    // counts as one without a start.
    if (!date)
        return std::nullopt;
    return date->timeIntervalSinceReferenceDate();
}

std::string batteryFolderPath(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(
        MonitoringSessionStore::folderPath(), identifier + "-" + std::to_string(index));
}

std::string layout3SessionsPath(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(batteryFolderPath(identifier, index), "Sessions");
}

// A battery's sessions folder and its session files' names, newest first;
// nothing for an unsafe identifier or a folder that cannot be listed.
struct BatteryFolderListing {
    std::string folder;
    std::vector<std::string> names;
};
// The identifier and index are checked before a path is built from them. An empty folder gives a
// listing without names, which callers can tell from nothing.
std::optional<BatteryFolderListing> listBatteryFolder(std::string const& identifier, int32_t index)
{
    if (!MonitoringSessionStore::isSafeIdentifier(identifier) || index < 0)
        return std::nullopt;
    auto folder = layout3SessionsPath(identifier, index);
    auto names = MonitoringSessionStore::sessionFileNames(folder);
    if (!names)
        return std::nullopt;
    return BatteryFolderListing { std::move(folder), std::move(*names) };
}

using SaveResult = MonitoringSessionStore::SaveResult;

// Folders are made one level at a time, each only when missing; a failure is
// told in the result. The store folder's parents do not exist on a fresh
// Linux home, unlike the desktop platform's, so they are made too.
bool makeFolders(std::initializer_list<std::string> paths, SaveResult& result)
{
    // Only the first path, the outermost, may have its missing parents made; the others must
    // therefore be given in order, each directly inside one before it.
    bool first = true;
    for (auto const& path : paths) {
        bool made = FileManager::isDirectoryAtPath(path) || FileManager::createDirectoryAtPath(path, first);
        first = false;
        if (!made) {
            result.problems.push_back("could not make the folder " + path);
            // Later paths lie inside this one, so the rest are not tried.
            return false;
        }
    }
    return true;
}

// Tells two failures apart in `problem`: the archive could not be decoded, or it was decoded to
// something other than a session. `problem` is left alone on success.
std::shared_ptr<MonitoringSession> sessionOf(ErrorOr<std::shared_ptr<Object>> root, std::string& problem)
{
    if (root.isError()) {
        problem = MonitoringSession::notASession(root.error());
        return nullptr;
    }
    auto session = objectCast<MonitoringSession>(root.value());
    if (!session)
        problem = "not a monitoring session";
    return session;
}

// One session file read for its records: straight from its bytes when the
// decoder takes them, else, on the visiting thread, decoded whole as
// visitSessionsForBattery() decodes it.
struct SessionFileReading {
    std::vector<uint8_t> bytes;
    // Filled by read() or, when the decoder refuses the file, by finish(); complete only once
    // finish() has answered true.
    std::vector<EventRecord> records;
    std::optional<Error> unreadable;
    bool decoded { false };
    // Stopped by a lack of memory on the helper thread: to be read again.
    bool interrupted { false };
    SessionRecordDecoder decoder;

    // One object serves many files, so whatever the last one left is cleared first; an old error
    // would otherwise make finish() refuse a good file. The file's bytes stay in `bytes`, as
    // finish() may need them.
    void read(std::string const& path)
    {
        records.clear();
        decoded = false;
        interrupted = false;
        unreadable.reset();
        if (auto contents
            = FileManager::readFile(path, bytes, MonitoringSessionStore::maximumSessionFileSize);
            contents.isError())
            unreadable = std::move(contents).error();
        else
            decoded = decoder.decode(bytes, records);
    }

    // False, with the reason in `problem`, for a file that yields no session.
    bool finish(std::string& problem)
    {
        if (unreadable) {
            problem = unreadable->message();
            return false;
        }
        if (decoded)
            return true;
        // The decoder did not take the file, which does not mean that it is broken: the full
        // unarchiver decides, and its reason is the one reported.
        auto session = sessionOf(KeyedUnarchiver::unarchive(bytes), problem);
        if (!session)
            return false;
        // A decoder that gave up may have added records before it did; without this they would
        // come before those made from the events.
        records.clear();
        for (auto const& event : session->events())
            records.push_back(EventRecord::of(*event));
        return true;
    }
};

// Reads the files at odd positions on its own thread, one at a time,
// each kept until the visiting thread releases it.
class SessionFileHelper {
public:
    // The thread keeps a reference to `paths`, so the vector must outlive the helper and stay
    // unchanged. With fewer than two paths there is no odd position and no thread is started.
    explicit SessionFileHelper(std::vector<std::string> const& paths)
    {
        if (paths.size() < 2)
            return;
        try {
            m_thread = std::thread([this, &paths] { run(paths); });
        } catch (...) {
            // Without a thread the visiting thread reads every file.
        }
    }
    // Also ends the thread when a visitor throws halfway: m_stop wakes a thread waiting for
    // release(), and one in the middle of a file finishes that file before it sees the flag.
    // Destroying a joinable std::thread would terminate the program.
    ~SessionFileHelper()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Stays true after run() has returned, until the destructor joins, so the last file read can
    // still be fetched and the answer does not change during a visit.
    bool running() const { return m_thread.joinable(); }

    // The next file at an odd position, read.
    SessionFileReading& wait()
    {
        std::unique_lock lock(m_mutex);
        // Must be called once for each odd position, in order, with a release() after each. A
        // further call after the last file would wait forever, as nothing would set m_ready again.
        m_changed.wait(lock, [&] { return m_ready; });
        return m_reading;
    }

    // Gives the slot back to the thread, which may overwrite it at once; references to its records
    // must not be used afterwards.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ready = false;
        }
        m_changed.notify_all();
    }

private:
    // Steps through 1, 3, 5 and so on, the same positions at which the visiting thread calls
    // wait(), so the slot needs no file name or number with it.
    void run(std::vector<std::string> const& paths)
    {
        for (size_t i = 1; i < paths.size(); i += 2) {
            {
                std::unique_lock lock(m_mutex);
                // The slot must be free before it is read into again, so the thread is never more
                // than one file ahead of the visitor.
                m_changed.wait(lock, [&] { return !m_ready || m_stop; });
                if (m_stop)
                    return;
            }
            try {
                // Done without the lock: while m_ready is false the slot belongs to this thread,
                // and while it is true to the visiting one.
                m_reading.read(paths[i]);
            } catch (...) {
                // An exception leaving a thread's function would end the program. The file is
                // handed over marked instead, and the visiting thread reads it again, where a
                // second failure reaches the caller.
                m_reading.interrupted = true;
            }
            {
                std::lock_guard lock(m_mutex);
                m_ready = true;
            }
            m_changed.notify_all();
        }
    }

    SessionFileReading m_reading;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Says who owns m_reading: the visiting thread when true, the helper when false. Changed only
    // under m_mutex, which also makes the reading's contents visible to the other thread.
    bool m_ready { false };
    bool m_stop { false };
    std::thread m_thread;
};

// The session in a file, decoded lazily (the rest of the events wait in the
// file's bytes until someone asks for them) or whole; nothing with the
// reason in `problem`.
std::shared_ptr<MonitoringSession> readSession(
    std::string const& path, KeyedUnarchiver::Decoding decoding, std::string& problem)
{
    auto limit = MonitoringSessionStore::maximumSessionFileSize;
    auto contents = FileManager::readFile(path, limit);
    if (contents.isError()) {
        problem = contents.error().message();
        return nullptr;
    }
    // Shared rather than local, since a lazily decoded session still needs these bytes after this
    // function has returned.
    auto archive = std::make_shared<std::vector<uint8_t> const>(std::move(contents).value());
    return sessionOf(KeyedUnarchiver::unarchive(std::move(archive), decoding), problem);
}

// A file of a sessions folder, read as the loaders read it: a file that
// yields no session is logged.
std::shared_ptr<MonitoringSession> readStoredSession(
    std::string const& path, KeyedUnarchiver::Decoding decoding, std::string& problem)
{
    auto session = readSession(path, decoding, problem);
    if (!session)
        SystemLog::write("*** Got a nil session: (null)");
    return session;
}

} // namespace

// Unlike loadFolder(), this neither logs a failure nor sets the session's m_filePath.
std::shared_ptr<MonitoringSession> MonitoringSessionStore::readSessionFile(
    std::string const& path, std::string& problem)
{
    return readSession(path, KeyedUnarchiver::Decoding::Lazy, problem);
}

std::optional<std::vector<std::string>> MonitoringSessionStore::sessionFileNames(std::string const& folder)
{
    auto names = FileManager::contentsOfDirectoryAtPath(folder);
    if (!names)
        return std::nullopt;
    // Names begin with year, month, day and time, so their text order is the order of their
    // starts. "." sorts before "_", so once reversed "..._143012_2" comes ahead of "..._143012".
    // Case is ignored.
    std::sort(names->begin(), names->end(),
        [](std::string const& a, std::string const& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    std::reverse(names->begin(), names->end());
    std::erase_if(
        *names, [](std::string const& name) { return name.find(sessionFileMarker) == std::string::npos; });
    return names;
}

// One bad file does not fail the load: it is left out, and named in `unreadable` unless that is
// null. Nothing is returned only when the folder cannot be listed; an empty folder gives an empty
// list.
std::optional<MonitoringSessionStore::List> MonitoringSessionStore::loadFolder(
    std::string const& folder, UnreadableFiles* unreadable)
{
    auto names = sessionFileNames(folder);
    if (!names)
        return std::nullopt;
    MonitoringSessionStore::List sessions;
    for (auto const& name : *names) {
        auto path = FileManager::joinPath(folder, name);
        std::string problem;
        auto session = readStoredSession(path, KeyedUnarchiver::Decoding::Lazy, problem);
        if (!session) {
            if (unreadable)
                unreadable->push_back({ std::move(path), std::move(problem) });
            continue;
        }
        // Ties the session to its file, so that later saves, deletes and
        // storedFileNameForSession() find this file and not just the first name of its second.
        session->m_filePath = std::move(path);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

SaveResult MonitoringSessionStore::saveIntoFolder(
    List const& sessions, std::string const& folder, bool removeOthers)
{
    // Takes the folder's lock here and keeps it until this function returns, so choosing names,
    // writing and removing happen under one hold.
    MonitoringSessionFolder target(folder);
    for (auto const& session : sessions) {
        // A session without a date (read back without events) has no file
        // name; it is left out and the others are still saved.
        if (session)
            target.save(*session);
    }
    // The written files appear under their names only now. With Remove, entries that no session
    // was placed at go away, so `sessions` must then be all that the folder is to hold; an empty
    // list clears it.
    return target.finish(
        removeOthers ? MonitoringSessionFolder::Others::Remove : MonitoringSessionFolder::Others::Keep);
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
    // The identifier becomes part of one folder name, as in "<identifier>-0": a "/" would split it
    // into two levels, and a NUL would cut the path short as a C string.
    return !identifier.empty() && identifier != "." && identifier != ".."
        && identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

std::optional<std::string> MonitoringSessionStore::fileNameForSession(MonitoringSession const& session)
{
    if (!session.date())
        return std::nullopt;
    // startNamedBy() reads this form back, and sorting by name relies on its fixed-width fields
    // running from year to second; a change here has to be made there too.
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
        // Elements of another class, and null ones, are dropped without a report.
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
    // The file holds all sessions of the index in one archive, so each save replaces the whole
    // set; there is no adding of a single session in this layout.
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
        // Any root object counts, not only an Array, so this can be true where
        // loadSessionsPre1_5ForIndex() answers nothing.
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
    // The list replaces the folder's contents: files of sessions that are not in it are removed.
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
    // Keeps the other files, as the list holds just this one session. A null session writes
    // nothing.
    return saveIntoFolder({ session }, sessionsPathForIndex(index), false);
}

bool MonitoringSessionStore::existPre1_7Sessions(int32_t installedBatteries)
{
    bool found = false;
    for (int32_t index = 0; index < installedBatteries; ++index) {
        // Tests whether there is a list, not whether it holds sessions: a folder that is empty or
        // has only unreadable files counts as existing.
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

std::optional<std::vector<std::string>> MonitoringSessionStore::sessionFilePaths(
    std::string const& identifier, int32_t index, Order order)
{
    auto listing = listBatteryFolder(identifier, index);
    if (!listing)
        return std::nullopt;
    auto& names = listing->names;
    if (order == Order::OldestFirst)
        std::reverse(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (auto const& name : names)
        paths.push_back(FileManager::joinPath(listing->folder, name));
    return paths;
}

bool MonitoringSessionStore::visitSessionsForBattery(std::string const& identifier, int32_t index,
    Order order, std::function<void(MonitoringSession const&)> const& visit,
    std::function<void(UnreadableFile const&)> const& skip)
{
    auto paths = sessionFilePaths(identifier, index, order);
    if (!paths)
        return false;
    for (auto& path : *paths) {
        std::string problem;
        // Decoded whole, as the visitor goes through the events right away; the session is let go
        // at the end of each turn.
        auto session = readStoredSession(path, KeyedUnarchiver::Decoding::Eager, problem);
        if (!session) {
            skip({ std::move(path), std::move(problem) });
            continue;
        }
        session->m_filePath = std::move(path);
        visit(*session);
    }
    return true;
}

bool MonitoringSessionStore::visitSessionRecordsForBattery(std::string const& identifier, int32_t index,
    Order order, std::function<void(std::span<EventRecord const>)> const& visit,
    std::function<void(UnreadableFile const&)> const& skip)
{
    auto paths = sessionFilePaths(identifier, index, order);
    if (!paths)
        return false;
    visitSessionRecordsInFiles(*paths, visit, skip);
    return true;
}

void MonitoringSessionStore::visitSessionRecordsInFiles(std::vector<std::string> const& paths,
    std::function<void(std::span<EventRecord const>)> const& visit,
    std::function<void(UnreadableFile const&)> const& skip)
{
    // The files at odd positions are read on a helper thread while this one
    // reads those at even positions and visits: two files in memory at most.
    SessionFileReading mine;
    // Begins with paths[1] while this thread reads paths[0]. Declared after `mine` and destroyed
    // before it, also when `visit` or `skip` throws, which joins the thread.
    SessionFileHelper helper(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        auto* reading = &mine;
        // With five files the helper supplies 1 and 3 and this thread reads 0, 2 and 4; without a
        // helper all five go through `mine`. Waiting here keeps the visits in the order of
        // `paths`.
        if (i % 2 == 1 && helper.running())
            reading = &helper.wait();
        // Reading into the helper's own slot is allowed here, because the helper leaves it alone
        // until release().
        if (reading == &mine || reading->interrupted)
            reading->read(paths[i]);
        std::string problem;
        if (!reading->finish(problem)) {
            SystemLog::write("*** Got a nil session: (null)");
            skip({ paths[i], std::move(problem) });
        } else {
            visit(reading->records);
        }
        // Only after the visit, since the span given to `visit` points into this reading's
        // records.
        if (reading != &mine)
            helper.release();
    }
}

std::optional<std::vector<std::string>> MonitoringSessionStore::sessionFilePathsBetween(
    std::string const& identifier, int32_t index, double from, double to)
{
    auto listing = listBatteryFolder(identifier, index);
    if (!listing)
        return std::nullopt;
    // A day of zone offsets either way, and a day more for a zone that has
    // changed since.
    constexpr double margin = 2 * 86400;
    std::vector<std::string> chosen;
    std::optional<std::string> lastBefore;
    // The listing is newest first, so it is walked backwards to go from oldest to newest. With
    // `from` 1000000 and `to` 1100000, starts from 827200 to 1272800 are kept, both ends included;
    // of earlier starts 700000 and 800000, only the file of 800000 is remembered.
    for (auto name = listing->names.rbegin(); name != listing->names.rend(); ++name) {
        auto start = startNamedBy(*name);
        auto path = FileManager::joinPath(listing->folder, *name);
        // Goes on rather than stopping: a name that tells no start may sort after this one and is
        // still to be kept.
        if (start && *start > to + margin)
            continue;
        if (start && *start < from - margin) {
            lastBefore = std::move(path);
            continue;
        }
        // The remembered earlier file goes in just ahead of the first kept one, so the result
        // stays oldest first. A name without a start also brings it in, after which another
        // earlier file may be remembered.
        if (lastBefore) {
            chosen.push_back(std::move(*lastBefore));
            // Moving the string out leaves the optional engaged; without the reset the emptied
            // path would be added again on the next turn.
            lastBefore.reset();
        }
        chosen.push_back(std::move(path));
    }
    // No file was kept after it, yet its session may have run on into the asked time.
    if (lastBefore)
        chosen.push_back(std::move(*lastBefore));
    return chosen;
}

SaveResult MonitoringSessionStore::saveToFileSessions(
    List const& sessions, std::string const& identifier, int32_t index, bool removeMissing)
{
    SaveResult result;
    // On failure the reason is already in `result`, and no session has been written.
    if (!prepareBatteryFolder(identifier, index, result))
        return result;
    return saveIntoFolder(sessions, layout3SessionsPath(identifier, index), removeMissing);
}

bool MonitoringSessionStore::prepareBatteryFolder(
    std::string const& identifier, int32_t index, SaveResult& result)
{
    // Loads answer nothing for such an identifier, but a save has to tell why nothing was stored.
    if (!isSafeIdentifier(identifier)) {
        result.problems.push_back("\"" + identifier + "\" cannot name a folder of the store");
        return false;
    }
    return makeFolders(
        { folderPath(), batteryFolderPath(identifier, index), layout3SessionsPath(identifier, index) },
        result);
}

std::string MonitoringSessionStore::sessionsPathForBattery(std::string const& identifier, int32_t index)
{
    return layout3SessionsPath(identifier, index);
}

void MonitoringSessionStore::deleteFromDiskSession(
    std::shared_ptr<MonitoringSession> const& session, std::string const& identifier, int32_t index)
{
    if (!session || !isSafeIdentifier(identifier))
        return;
    auto facts = MonitoringSessionFolder::factsOf(*session);
    if (!facts)
        return;
    auto folder = layout3SessionsPath(identifier, index);
    if (!FileManager::isDirectoryAtPath(folder))
        return;
    // The session's own file, never another session's of the same second.
    MonitoringSessionFolder target(folder);
    // The folder's lock, held by `target` until the return, covers both the search and the
    // removal. Nothing is written through `target`, so there is no finish() to call.
    if (auto name = target.fileOf(*facts)) {
        FileManager::removeItemAtPath(FileManager::joinPath(folder, *name));
        // The session no longer has a file, so storedFileNameForSession() goes back to the name
        // made from its date.
        session->m_filePath.clear();
    }
}

std::optional<std::string> MonitoringSessionStore::storedFileNameForSession(MonitoringSession const& session)
{
    // The stored path comes first because the date alone cannot tell sessions of one second apart:
    // ".../Sessions/2007-06-12_143012_2.monitoringsession" keeps its "_2", which
    // fileNameForSession() would not give.
    if (auto slash = session.m_filePath.rfind('/'); slash != std::string::npos)
        return session.m_filePath.substr(slash + 1);
    return fileNameForSession(session);
}

} // namespace Model
