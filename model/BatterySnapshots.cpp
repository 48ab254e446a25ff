/*
 * Reads, changes and stores a battery's list of snapshots. Loading goes through readFile(), which
 * sorts the result into missing, whole, partial or unreadable; the two lookup operations pass on
 * just the collection. Saving makes the battery folder, clears stale temporary files and then
 * archives the collection. To change a stored list, take the lock, load, check isWhole(), add
 * shots and save before letting the lock go.
 */
#include "BatterySnapshots.h"
#include "MonitoringSessionStore.h"
#include <platform/base/ClassRegistry.h>
#include <platform/base/FileManager.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(BatterySnapshots, "BatterySnapshots", Decoded)

namespace {

std::shared_ptr<BatterySnapshots> load(std::string const& path)
{
    // The outcome and the problem text are dropped, so a missing file and an unreadable one both
    // give null. Callers that must tell them apart use readFile().
    return BatterySnapshots::readFile(path).snapshots;
}

// The store folder and the battery folder in it, each made when missing.
std::string makeBatteryFolder(std::string const& identifier, int32_t index)
{
    auto store = BatterySnapshots::folderPath();
    FileManager::createDirectoryAtPath(store, true);
    // The index is part of the folder name: identifier "A" with index 0 gives "A-0", and with
    // index 1 "A-1". pathForBattery() builds the same name, and the two must change together.
    auto folder = FileManager::joinPath(store, identifier + "-" + std::to_string(index));
    FileManager::createDirectoryAtPath(folder, false);
    return folder;
}

} // namespace

std::shared_ptr<BatterySnapshots> BatterySnapshots::snapshots()
{
    return std::make_shared<BatterySnapshots>();
}

std::string BatterySnapshots::folderPath()
{
    return MonitoringSessionStore::folderPath();
}

std::string BatterySnapshots::pathForIndex(int32_t index)
{
    return FileManager::joinPath(
        folderPath(), "InternalBattery-" + std::to_string(index) + ".batterysnapshots");
}

std::string BatterySnapshots::pathForBattery(std::string const& identifier, int32_t index)
{
    return FileManager::joinPath(
        FileManager::joinPath(folderPath(), identifier + "-" + std::to_string(index)),
        "snapshots.batterysnapshots");
}

BatterySnapshots::Reading BatterySnapshots::readFile(std::string const& path)
{
    using Outcome = Reading::Outcome;
    auto contents = FileManager::readFile(path, maximumFileSize);
    if (contents.isError()) {
        // No file yet is an ordinary state, not a failure: the default Reading says Missing, with
        // no collection and no problem text.
        if (contents.error().code() == ENOENT)
            return {};
        return { Outcome::Unreadable, nullptr, contents.error().message() };
    }
    // Starting from Partial means that a collection counts as whole only when the unarchiver says
    // so.
    auto wholeness = KeyedUnarchiver::Wholeness::Partial;
    auto root = KeyedUnarchiver::unarchive(*contents, &wholeness);
    if (root.isError())
        return { Outcome::Unreadable, nullptr,
            "not a collection of battery snapshots: " + root.error().textWithoutFile() };
    auto snapshots = objectCast<BatterySnapshots>(root.value());
    if (!snapshots)
        return { Outcome::Unreadable, nullptr, "not a collection of battery snapshots" };
    if (wholeness == KeyedUnarchiver::Wholeness::Whole)
        return { Outcome::Whole, std::move(snapshots), {} };
    // The mark travels with the collection, so that code which receives only the pointer, as from
    // snapshotsForBattery(), can still see that members were left out.
    snapshots->m_whole = false;
    return { Outcome::Partial, std::move(snapshots), "holds snapshots that this release cannot read" };
}

std::unique_ptr<FolderLock> BatterySnapshots::lockBattery(std::string const& identifier, int32_t index)
{
    // The check comes before makeBatteryFolder(), so a refused identifier leaves no folder behind.
    // The caller keeps the returned lock for as long as it works on the file.
    if (!MonitoringSessionStore::isSafeIdentifier(identifier))
        return nullptr;
    return FolderLock::lock(makeBatteryFolder(identifier, index));
}

std::shared_ptr<BatterySnapshots> BatterySnapshots::snapshotsForIndex(int32_t index)
{
    return load(pathForIndex(index));
}

std::shared_ptr<BatterySnapshots> BatterySnapshots::snapshotsForBattery(
    std::string const& identifier, int32_t index)
{
    if (!MonitoringSessionStore::isSafeIdentifier(identifier))
        return nullptr;
    return load(pathForBattery(identifier, index));
}

// Concerns only the file in the store folder named by index, not the one in a battery's folder.
// False also means that there was nothing to remove.
bool BatterySnapshots::removeSnapshotsForIndex(int32_t index)
{
    auto path = pathForIndex(index);
    if (!FileManager::fileExistsAtPath(path))
        return false;
    return FileManager::removeItemAtPath(path);
}

BatterySnapshots::BatterySnapshots(KeyedUnarchiver& coder)
{
    auto shots = coder.decodeObjectOfClassForKey<Array>("shots");
    // Without the key, m_shots keeps the empty array from its initializer, so count() and
    // addShot() can use it without a null check.
    if (!shots)
        return;
    // Only snapshots belong in the collection.
    std::vector<std::shared_ptr<Object>> kept;
    kept.reserve(shots->count());
    for (auto const& member : *shots) {
        if (std::dynamic_pointer_cast<BatterySnapshot>(member))
            kept.push_back(member);
        else
            coder.failWithError(Error("a member of \"shots\" is no snapshot"));
    }
    m_shots = Array::create(std::move(kept));
}

void BatterySnapshots::addShot(std::shared_ptr<Battery> battery)
{
    // Shots of the same record share it: after two calls with one battery, both show its latest
    // values and differ only in their dates.
    m_shots->addObject(std::make_shared<BatterySnapshot>(std::move(battery)));
}

std::shared_ptr<BatterySnapshot> BatterySnapshots::shotAtIndex(int32_t index) const
{
    // With three shots, indexes 0 to 2 are valid, and -1 and 3 give null. Null also comes back for
    // a member of another kind, which setShots() does not filter out.
    if (index < 0 || size_t(index) >= m_shots->count())
        return nullptr;
    return std::dynamic_pointer_cast<BatterySnapshot>(m_shots->objectAtIndex(size_t(index)));
}

bool BatterySnapshots::saveToFileForBattery(std::string const& identifier, int32_t index) const
{
    if (!MonitoringSessionStore::isSafeIdentifier(identifier))
        return false;
    // The folder has to exist before the archive is written into it. isWhole() is not consulted
    // here; that check belongs to the caller.
    auto folder = makeBatteryFolder(identifier, index);
    FileManager::removeStaleTemporaryFiles(folder);
    return KeyedArchiver::archiveRootObject(this, pathForBattery(identifier, index));
}

void BatterySnapshots::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeObject(m_shots.get(), "shots");
}

} // namespace Model
