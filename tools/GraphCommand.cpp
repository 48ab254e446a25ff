// quorvel graph: runs quorvel-graph, the program beside this one that
// draws, so that this tool loads no drawing library.

#include "Command.h"
#include "TextFormat.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The program in the folder of the running executable, never one found
// through PATH: the graph drawn is this build's.
std::string graphProgramPath()
{
    char self[PATH_MAX];
    auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string path(self, size_t(length));
    auto slash = path.rfind('/');
    return path.substr(0, slash + 1) + "quorvel-graph";
}

} // namespace

int execGraphProgram(std::span<std::string const> words)
{
    auto program = graphProgramPath();
    if (program.empty()) {
        printError("graph", std::string("cannot find the running program: ") + std::strerror(errno));
        return 1;
    }
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies(words.begin(), words.end());
    for (auto& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    int error = errno;
    if (error == ENOENT)
        printError("graph",
            "the graph program " + terminalText(program)
                + " is missing; install quorvel-graph beside quorvel");
    else
        printError("graph", "cannot run " + terminalText(program) + ": " + std::strerror(error));
    return 1;
}

Command const graphCommand {
    .name = "graph",
    .synopsis = "charge|power|health --output FILE [OPTIONS]",
    .summary = "Draw the stored history as a graph (PNG, SVG or PDF)",
    .description = {},
    .options = {},
    .operands = Command::Operands::Any,
    .run = nullptr,
};
