#pragma once

#include "Arguments.h"
#include <cstdint>
#include <model/MonitoringSessionStore.h>
#include <optional>
#include <string>
#include <vector>

// The sessions of one battery in the store: the folder
// "<identifier>-<index>/Sessions" under MonitoringSessionStore::folderPath().
struct SessionSource {
    std::string identifier;
    int32_t index { 0 };

    std::string folderName() const { return identifier + "-" + std::to_string(index); }

    // What a command does when it was not told whose sessions to read and
    // the machine has no battery to ask.
    enum class WithoutBattery : uint8_t {
        EveryStoredSource,
        Fail,
    };

    // The source named by --source and --index; without --source, the
    // battery --index of this machine (its service identifier). Nothing, with
    // a message in error, when neither can be had.
    static std::optional<std::vector<SessionSource>> fromArguments(
        Arguments const&, WithoutBattery, std::string& error);
    // Every "<identifier>-<index>" folder of the store that has a "Sessions"
    // folder, in name order.
    static std::vector<SessionSource> storedSources();

    // Tells on standard error, for the command, what a session read from
    // the file at `path` lacks: its events' list ("…; skipped", and false:
    // nothing of it is shown), or some of its events ("…; the others are "
    // and `shownAs`). True when it lacks nothing.
    static bool reportUnreadableEvents(std::string_view command, Model::MonitoringSession const&,
        std::string_view path, std::string_view shownAs);
};
