// quorvel snapshot and quorvel snapshots: battery snapshots, taken and listed.

#include "Command.h"
#include "OneShotLog.h"
#include "TextFormat.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <model/BatteryFigures.h>
#include <model/BatterySnapshots.h>
#include <model/LocalBatteryManager.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/FileManager.h>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

constexpr Option snapshotOptions[] = {
    { "comment", Option::Value::Required, "TEXT", "Keep TEXT with the snapshot." },
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
};

constexpr Option snapshotsOptions[] = {
    { "sort", Option::Value::Required, "KEY", "Order by date, capacity or cycles (default date)." },
    { "descending", Option::Value::None, {}, "Put the latest, largest or most first." },
    { "source", Option::Value::Required, "ID",
        "List the snapshots stored under this service identifier instead of the battery's." },
    { "index", Option::Value::Required, "N", "The battery's number, counted from 0 (default 0)." },
    { "root", Option::Value::Required, "DIR", "Read the machine from a copy of its files under DIR." },
};

using Row = std::array<std::string, 6>;

// The columns come in the order in which rowForSnapshot fills a Row and writeTable's rightAligned
// describes it; a change to one needs the same change in the others.
constexpr Row header = { "DATE", "MAX CAPACITY", "DESIGN CAPACITY", "HEALTH", "CYCLES", "COMMENT" };

// Fills each column with text ready for printing. A value that cannot be had becomes "-", except
// that a missing date reads "undated" and a missing comment stays empty.
Row rowForSnapshot(BatterySnapshot const& snapshot)
{
    Row row;
    row[0]
        = snapshot.date() ? snapshot.date()->descriptionWithCalendarFormat("%Y-%m-%d %H:%M:%S") : "undated";
    if (auto const& battery = snapshot.battery()) {
        row[1] = std::to_string(battery->maxCapacity()) + " mAh";
        // A design capacity of zero or less counts as unknown. healthPercent gives nothing for it
        // either, so both columns then show "-". With 4100 of 5000 mAh the health is "82 %".
        row[2] = battery->designCapacity() > 0 ? std::to_string(battery->designCapacity()) + " mAh" : "-";
        auto health = healthPercent(battery->maxCapacity(), battery->designCapacity());
        row[3] = health ? std::to_string(*health) + " %" : "-";
        row[4] = std::to_string(battery->cycleCount());
    } else {
        // Columns 1 to 4 are the ones taken from the battery; the date and the comment belong to
        // the snapshot itself and are still shown.
        for (size_t column = 1; column < 5; ++column)
            row[column].assign(1, '-');
    }
    // The comment comes from a file: shown on a terminal, it must not steer it.
    row[5] = snapshot.comment() ? terminalText(snapshot.comment()->text()) : std::string();
    return row;
}

// Numbers are right-aligned, texts left-aligned; the last column is not padded.
void writeTable(std::vector<Row> const& rows, OutputBuffer& output)
{
    constexpr std::array<bool, 6> rightAligned = { false, true, true, true, true, false };
    // The header is passed as an ordinary first row, so its titles count towards the widths too.
    std::array<size_t, 6> widths {};
    for (auto const& row : rows) {
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    for (auto const& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            // Never negative, as the width is the largest size found in this column. A cycle count
            // "87" under the title "CYCLES" gets four spaces in front of it.
            auto padding = std::string(widths[column] - row[column].size(), ' ');
            if (column > 0)
                line += "   ";
            if (rightAligned[column])
                line += padding + row[column];
            else
                line += column + 1 < row.size() ? row[column] + padding : row[column];
        }
        // A row with an empty comment would otherwise end in the three spaces that separate the
        // columns.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        output << line << '\n';
    }
}

// Reads --index, or 0 without it, and prints the reason itself when the value is refused, so that
// callers only need to return 1.
std::optional<int32_t> batteryIndex(std::string_view command, Arguments const& arguments)
{
    std::string error;
    auto index = arguments.integer("index", 0, 0, std::numeric_limits<int32_t>::max(), error);
    if (!index) {
        printError(command, error);
        return std::nullopt;
    }
    // The cast loses nothing, because the range given above ends at the largest int32_t.
    return int32_t(*index);
}

// Expects an index that is not negative, as batteryIndex returns it. With two batteries, index 1
// passes, while index 2 is refused with "numbered from 0 to 1".
bool hasBattery(std::string_view command, int32_t index)
{
    auto count = LocalBatteryManager::installedBatteries();
    if (index < count)
        return true;
    printError(command,
        count == 0 ? std::string("this machine has no battery")
                   : "this machine has no battery " + std::to_string(index)
                + " (batteries are numbered from 0 to " + std::to_string(count - 1) + ")");
    return false;
}

// The stored collection (null when there is no file); nothing when the file
// cannot be read. A collection only partly read is refused as well when it
// is to be written back, which would lose what was not read; else it is
// taken with a note.
enum class Use : uint8_t {
    // Only displayed, so a partly read collection is still of use.
    Show,
    // To be saved over the same file, so nothing less than the whole collection will do.
    Rewrite,
};

// The result has two levels that callers must test in turn: an empty optional means failure,
// already reported here, while an optional holding a null pointer means that there is no file yet.
std::optional<std::shared_ptr<BatterySnapshots>> storedSnapshots(
    std::string_view command, std::string const& identifier, int32_t index, Use use)
{
    using Outcome = BatterySnapshots::Reading::Outcome;
    auto path = BatterySnapshots::pathForBattery(identifier, index);
    auto reading = BatterySnapshots::readFile(path);
    switch (reading.outcome) {
    case Outcome::Missing:
        // This makes an optional that holds a null pointer, not an empty optional, so the caller
        // goes on.
        return nullptr;
    case Outcome::Whole:
        return reading.snapshots;
    case Outcome::Partial:
        if (use == Use::Show) {
            printError(command, path + ": " + reading.problem + "; the others are shown");
            return reading.snapshots;
        }
        printError(command, path + ": " + reading.problem + "; it is left as it is");
        return std::nullopt;
    case Outcome::Unreadable:
        // Leaves the switch for the common error message below it.
        break;
    }
    printError(command, path + ": " + reading.problem);
    return std::nullopt;
}

// Checks the index, takes the reading, then locks, reads, extends and saves the collection, and
// shows the new row last. Each failure before the save is complete returns 1.
int runSnapshot(Arguments const& arguments)
{
    OneShotLog log;
    auto index = batteryIndex("snapshot", arguments);
    // The number is checked before the manager is built, so that no reading is asked of a battery
    // that is not there.
    if (!index || !hasBattery("snapshot", *index))
        return 1;
    LocalBatteryManager manager(*index, LocalBatteryManager::Use::OneReading);
    auto const& identifier = manager.serviceUID();
    // Declared outside the locked block because the snapshot is shown after the lock has been
    // released.
    std::shared_ptr<BatterySnapshot> shot;
    {
        // From the read to the save, so that snapshots taken at the same
        // time are all kept.
        auto lock = BatterySnapshots::lockBattery(identifier, *index);
        // Without the lock, two runs could read the same collection, and the later save would drop
        // the snapshot of the earlier one. Nothing has been read or written yet when this gives
        // up.
        if (!lock) {
            printError("snapshot",
                "could not lock the folder of " + BatterySnapshots::pathForBattery(identifier, *index));
            return 1;
        }
        auto stored = storedSnapshots("snapshot", identifier, *index, Use::Rewrite);
        if (!stored)
            return 1;
        // The first snapshot of a battery finds no file and starts a new collection.
        auto snapshots = *stored ? *stored : BatterySnapshots::snapshots();
        snapshots->addShot(manager.battery());
        // The new snapshot is fetched back as the last of the collection, which relies on addShot
        // putting it at the end. The comment has to be set on it before the save below to reach
        // the file.
        shot = snapshots->shotAtIndex(snapshots->count() - 1);
        if (auto comment = arguments.value("comment"))
            shot->setComment(String::create(*comment));
        // The save must stay inside this block, while the lock is held.
        if (!snapshots->saveToFileForBattery(identifier, *index)) {
            printError("snapshot", "could not write " + BatterySnapshots::pathForBattery(identifier, *index));
            return 1;
        }
    }
    // The snapshot is stored: a failure to show it must not make a script
    // take it again.
    OutputBuffer output;
    writeTable({ header, rowForSnapshot(*shot) }, output);
    if (!output.flush())
        printError("snapshot", "the snapshot is stored, but not shown: " + writeErrorMessage(output));
    return 0;
}

// Settles the order, then whose snapshots to read, and only then opens the store, so a wrong
// option is reported before any snapshots file is read.
int runSnapshots(Arguments const& arguments)
{
    OneShotLog log;
    auto index = batteryIndex("snapshots", arguments);
    if (!index)
        return 1;
    auto sort = arguments.value("sort").value_or("date");
    bool descending = arguments.has("descending");
    // The direction is part of the mode, so the sorted list is never reversed afterwards;
    // reversing it would also turn round the snapshots that compare equal.
    int32_t mode = 0;
    if (sort == "date")
        mode = descending ? BatterySnapshot::DateDescending : BatterySnapshot::DateAscending;
    else if (sort == "capacity")
        mode = descending ? BatterySnapshot::MaxCapacityDescending : BatterySnapshot::MaxCapacityAscending;
    else if (sort == "cycles")
        mode = descending ? BatterySnapshot::CycleCountDescending : BatterySnapshot::CycleCountAscending;
    else {
        printError("snapshots", "--sort takes date, capacity or cycles, not '" + sort + "'");
        return 1;
    }

    std::string identifier;
    if (auto source = arguments.value("source")) {
        // The identifier becomes part of a path in the store, so one that cannot serve as a
        // folder's name is refused before a path is built from it.
        if (!MonitoringSessionStore::isSafeIdentifier(*source)) {
            printError("snapshots", "'" + *source + "' cannot name a battery of the store");
            return 1;
        }
        identifier = *source;
    } else {
        // Only this branch needs a battery. With --source, stored snapshots can be listed on a
        // machine that has none, and --index then only selects the folder.
        if (!hasBattery("snapshots", *index))
            return 1;
        // The manager is needed just for its identifier and is gone at the end of this statement.
        identifier = LocalBatteryManager(*index, LocalBatteryManager::Use::OneReading).serviceUID();
    }
    auto stored = storedSnapshots("snapshots", identifier, *index, Use::Show);
    if (!stored)
        return 1;
    // Snapshots moved from an older release are stored under the machine's
    // identifier; show those when the battery has none of its own.
    if (!*stored && !arguments.value("source")) {
        auto machine = ZRSystemInformation::systemUniqueID();
        // If the two identifiers are equal, the lookup above has already shown that there is
        // nothing under this one.
        if (machine != identifier) {
            auto moved = storedSnapshots("snapshots", machine, *index, Use::Show);
            if (!moved)
                return 1;
            // Having nothing under the machine's identifier either is no error here; stored keeps
            // its null pointer and the check below reports it.
            if (*moved) {
                // The note goes to standard error, apart from the table, and names the --source
                // value that reads these snapshots directly.
                std::fprintf(stderr,
                    "quorvel snapshots: battery %d has no snapshots of its own; these were moved from an "
                    "older "
                    "release (--source %s)\n",
                    *index, machine.c_str());
                stored = moved;
            }
        }
    }
    // Having no snapshots yet is an answer, not a failure, so the status is 0.
    if (!*stored) {
        printError(
            "snapshots", "no snapshots are stored for battery " + identifier + "-" + std::to_string(*index));
        return 0;
    }

    std::vector<std::shared_ptr<BatterySnapshot>> shots;
    for (int32_t i = 0; i < (*stored)->count(); ++i) {
        // Null entries are left out here, because the comparison and rowForSnapshot dereference
        // every pointer.
        if (auto shot = (*stored)->shotAtIndex(i))
            shots.push_back(std::move(shot));
    }
    // A negative result puts a before b. Equal snapshots give false both ways, and the stable sort
    // then leaves them in collection order, in descending lists too.
    std::stable_sort(shots.begin(), shots.end(),
        [mode](auto const& a, auto const& b) { return a->compareSnapshot(*b, mode) < 0; });
    // The header joins the rows only after the sort, which keeps it on top.
    std::vector<Row> rows { header };
    for (auto const& shot : shots)
        rows.push_back(rowForSnapshot(*shot));
    OutputBuffer output;
    writeTable(rows, output);
    return finishOutput(output, "snapshots");
}

} // namespace

Command const snapshotCommand {
    .name = "snapshot",
    .synopsis = "[--comment TEXT] [--index N]",
    .summary = "Store a snapshot of a battery's present state",
    .description = "Takes one reading of this machine's battery N and adds it, dated now, to the battery's\n"
                   "snapshots in the store; then shows the new snapshot as 'quorvel snapshots' does.\n"
                   "Snapshots taken at the same time are all kept. A snapshots file that cannot be read\n"
                   "whole is left as it is, and the command exits with status 1. Once the snapshot is\n"
                   "stored the status is 0, even when it cannot be shown (that is said on standard error).",
    .options = snapshotOptions,
    .operands = Command::Operands::None,
    .run = runSnapshot,
};

Command const snapshotsCommand {
    .name = "snapshots",
    .synopsis = "[--sort date|capacity|cycles] [--descending] [--source ID] [--index N]",
    .summary = "List a battery's stored snapshots",
    .description = "Lists the stored snapshots of this machine's battery N (or of the battery stored under\n"
                   "--source): date, maximum and design capacity, health (maximum capacity as a share of\n"
                   "the design capacity), cycle count and comment. Snapshots that compare equal keep the\n"
                   "order in which they were taken. Control characters in comments are shown escaped.",
    .options = snapshotsOptions,
    .operands = Command::Operands::None,
    .run = runSnapshots,
};
