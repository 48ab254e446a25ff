#include "BatterySnapshots.h"
#include "MonitoringSession.h"
#include <platform/base/ClassRegistry.h>
#include <platform/base/FileManager.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/KeyedUnarchiver.h>

ClassInfo const& BatterySnapshots::staticClassInfo()
{
    static ClassInfo const info { "BatterySnapshots", &Object::staticClassInfo(),
        [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
            return std::make_shared<BatterySnapshots>(coder);
        } };
    return info;
}

static ClassRegistration const registration { BatterySnapshots::staticClassInfo() };

namespace {

std::shared_ptr<BatterySnapshots> load(std::string const& path)
{
    if (!FileManager::fileExistsAtPath(path))
        return nullptr;
    return KeyedUnarchiver::unarchiveObjectOfClassWithFile<BatterySnapshots>(path);
}

} // namespace

std::shared_ptr<BatterySnapshots> BatterySnapshots::snapshots()
{
    return std::make_shared<BatterySnapshots>();
}

std::string BatterySnapshots::folderPath()
{
    return FileManager::expandTilde("~/Library/Application Support/Quorvel");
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

std::shared_ptr<BatterySnapshots> BatterySnapshots::snapshotsForIndex(int32_t index)
{
    return load(pathForIndex(index));
}

std::shared_ptr<BatterySnapshots> BatterySnapshots::snapshotsForBattery(
    std::string const& identifier, int32_t index)
{
    if (!MonitoringSession::isSafeIdentifier(identifier))
        return nullptr;
    return load(pathForBattery(identifier, index));
}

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
    if (!shots)
        return;
    // Only snapshots belong in the collection.
    std::vector<std::shared_ptr<Object>> kept;
    kept.reserve(shots->count());
    for (auto const& object : *shots) {
        if (std::dynamic_pointer_cast<BatterySnapshot>(object))
            kept.push_back(object);
    }
    m_shots = Array::create(std::move(kept));
}

void BatterySnapshots::addShot(std::shared_ptr<Battery> battery)
{
    m_shots->addObject(std::make_shared<BatterySnapshot>(std::move(battery)));
}

std::shared_ptr<BatterySnapshot> BatterySnapshots::shotAtIndex(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_shots->count())
        return nullptr;
    return std::dynamic_pointer_cast<BatterySnapshot>(m_shots->objectAtIndex(size_t(index)));
}

bool BatterySnapshots::saveToFileForBattery(std::string const& identifier, int32_t index) const
{
    if (!MonitoringSession::isSafeIdentifier(identifier))
        return false;
    auto store = folderPath();
    if (!FileManager::fileExistsAtPath(store))
        FileManager::createDirectoryAtPath(store, true);
    auto folder = FileManager::joinPath(store, identifier + "-" + std::to_string(index));
    if (!FileManager::fileExistsAtPath(folder))
        FileManager::createDirectoryAtPath(folder, false);
    return KeyedArchiver::archiveRootObject(this, pathForBattery(identifier, index));
}

void BatterySnapshots::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeObject(m_shots.get(), "shots");
}
