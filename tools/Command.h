#pragma once

#include "Arguments.h"
#include "Output.h"
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One command of the tool: its name, what --help shows, the options it
// takes and the function that runs it with the checked arguments. The
// function answers the exit status: 0, or 1 after it has told the user on
// standard error what went wrong.
struct Command {
    enum class Operands : uint8_t {
        None,
        Any,
        ExactlyOne,
    };

    std::string_view name;
    std::string_view synopsis;
    std::string_view summary;
    std::string_view description;
    std::span<Option const> options;
    Operands operands { Operands::None };
    int (*run)(Arguments const&) { nullptr };
};

extern Command const statusCommand;
extern Command const monitorCommand;
extern Command const sessionsCommand;
extern Command const exportCommand;
extern Command const snapshotCommand;
extern Command const snapshotsCommand;
extern Command const dumpCommand;
// Its options are those of quorvel-graph, which runs it: the words after
// "graph" go to that program, which replaces this process.
extern Command const graphCommand;
int execGraphProgram(std::span<std::string const> words);
