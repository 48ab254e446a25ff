#pragma once

#include "BatterySnapshot.h"
#include <cstdint>
#include <memory>
#include <platform/base/Array.h>
#include <platform/base/FolderLock.h>
#include <string>

namespace Model {

// The snapshots of one battery, in the order they were added, stored as one
// keyed archive ("BatterySnapshots" with the key "shots"): the old file
// "InternalBattery-<index>.batterysnapshots" in the store folder, or the
// current one, "snapshots.batterysnapshots" in the battery's folder
// "<identifier>-<index>". Writes replace the file atomically. A file that
// holds something else than a collection of snapshots reads as nothing; a
// collection some of whose members this release cannot read reads as the
// rest, and says so (isWhole()), so that nobody writes it back without them.
// Files larger than maximumFileSize are not read.
//
// Whoever reads the current file, changes it and saves it holds the battery
// folder's lock (lockBattery()) from the read to the save; the class
// operations take no lock themselves.
class BatterySnapshots final : public Base::Object {
    QUORVEL_CLASS(BatterySnapshots, Base::Object)

public:
    static constexpr uint64_t maximumFileSize = uint64_t(64) << 20;

    // What reading a snapshots file gave.
    struct Reading {
        enum class Outcome : uint8_t {
            Missing,
            Whole,
            // Some members could not be read; `snapshots` holds the others.
            Partial,
            Unreadable,
        };
        Outcome outcome { Outcome::Missing };
        std::shared_ptr<BatterySnapshots> snapshots;
        // Why, for messages, when not whole: "not a collection of battery snapshots".
        std::string problem;
    };

    static std::shared_ptr<BatterySnapshots> snapshots();
    static std::string folderPath();
    static std::shared_ptr<BatterySnapshots> snapshotsForIndex(int32_t index);
    static std::shared_ptr<BatterySnapshots> snapshotsForBattery(
        std::string const& identifier, int32_t index);
    static bool removeSnapshotsForIndex(int32_t index);
    static std::string pathForIndex(int32_t index);
    static std::string pathForBattery(std::string const& identifier, int32_t index);
    static Reading readFile(std::string const& path);
    // Makes the battery folder when missing and holds its lock; nothing
    // when either cannot be had.
    static std::unique_ptr<Base::FolderLock> lockBattery(std::string const& identifier, int32_t index);

    BatterySnapshots() = default;
    explicit BatterySnapshots(Base::KeyedUnarchiver&);

    int32_t count() const { return int32_t(m_shots->count()); }
    // A new snapshot of the battery (the record itself), dated now.
    void addShot(std::shared_ptr<Battery>);
    std::shared_ptr<Base::Array> const& shots() const { return m_shots; }
    void setShots(std::shared_ptr<Base::Array> shots)
    {
        m_shots = shots ? std::move(shots) : Base::Array::create();
    }
    std::shared_ptr<BatterySnapshot> shotAtIndex(int32_t index) const;
    // False for a collection read from a file some of whose members this
    // release could not read. Not stored.
    bool isWhole() const { return m_whole; }

    // Answers whether the file was written (the desktop platform's version
    // reported nothing; callers that must not lose data check).
    bool saveToFileForBattery(std::string const& identifier, int32_t index) const;

    void encodeWithCoder(Base::KeyedArchiver&) const override;

private:
    std::shared_ptr<Base::Array> m_shots { Base::Array::create() };
    bool m_whole { true };
};

} // namespace Model
