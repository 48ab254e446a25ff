// quorvel: the battery model on the command line. Finds the command named by
// the first word, checks the rest against the command's options and runs it.

#include "Command.h"
#include "Output.h"
#include "TextFormat.h"
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/StringUtils.h>
#include <platform/base/ValueTransformer.h>
#include <string>
#include <vector>

using namespace Base;

#ifndef QUORVEL_VERSION
// Has to be a string literal, as main() joins it to its neighbours at compile time.
#    define QUORVEL_VERSION "unknown"
#endif

namespace {

// The order here is the order in which the overview lists the commands. A command missing from
// this table is not found by name, however it is defined.
constexpr std::array commands = { &statusCommand, &monitorCommand, &sessionsCommand, &exportCommand,
    &snapshotCommand, &snapshotsCommand, &graphCommand, &dumpCommand };

// Added to a command's own options both for parsing and for its help, so that the two agree and no
// command has to list it.
constexpr Option helpOption { "help", Option::Value::None, {}, "Show this help and exit." };

// Matches the whole name exactly, without abbreviations; null when there is no such command.
Command const* findCommand(std::string_view name)
{
    auto found = std::find_if(
        commands.begin(), commands.end(), [&](Command const* command) { return command->name == name; });
    return found == commands.end() ? nullptr : *found;
}

void writeOverview(OutputBuffer& output)
{
    output << "Usage: quorvel COMMAND [OPTIONS]\n\n"
              "Reads the batteries of this machine, records monitoring sessions and keeps battery\n"
              "snapshots, in the store under ~/.local/share/Quorvel ($XDG_DATA_HOME/Quorvel).\n\n"
              "Commands:\n";
    // A first pass finds the longest name, so that the summaries line up in the second.
    size_t width = 0;
    for (auto const* command : commands)
        width = std::max(width, command->name.size());
    // With a longest name of 9 characters, a name of 4 gets 9 - 4 + 3 = 8 spaces and the longest
    // gets 3. The unsigned subtraction cannot wrap, as width is the maximum of these same sizes.
    for (auto const* command : commands)
        output << "  " << command->name << std::string(width - command->name.size() + 3, ' ')
               << command->summary << '\n';
    output << "\nOptions:\n"
              "  --help      Show this help and exit.\n"
              "  --version   Show the version and exit.\n\n"
              "Run 'quorvel COMMAND --help' for the options of a command.\n";
}

void writeCommandHelp(Command const& command, OutputBuffer& output)
{
    output << "Usage: quorvel " << command.name;
    if (!command.synopsis.empty())
        output << ' ' << command.synopsis;
    output << "\n\n" << command.description << "\n\nOptions:\n";
    // A copy, as the command's own list is shared and must not gain the extra entry.
    std::vector<Option> options(command.options.begin(), command.options.end());
    options.push_back(helpOption);
    writeOptionTable(options, output);
}

// The name the model looks up for durations shown in session summaries.
void registerValueTransformers()
{
    ValueTransformer::setValueTransformer(
        std::make_shared<FunctionValueTransformer>(
            [](std::shared_ptr<Object> const& value) -> std::shared_ptr<Object> {
                // A value that is null or not a number gives null instead of a text.
                auto number = objectCast<Number>(value);
                if (!number)
                    return nullptr;
                return String::create(hoursAndMinutes(number->longLongValue()));
            }),
        "SecondsToMinutesCompactTransformer");
}

// --root does what QUORVEL_ROOT does; it must be in place before anything
// reads the machine.
bool useMachineRoot(Command const& command, std::string const& root)
{
    if (!FileManager::isDirectoryAtPath(root)) {
        printError(command.name, "no folder '" + root + "' for --root");
        return false;
    }
    // An absolute path holds even if the working directory changes; the path as typed is the
    // fallback when realpath() fails. setenv() keeps its own copy of it.
    char resolved[PATH_MAX];
    ::setenv("QUORVEL_ROOT", ::realpath(root.c_str(), resolved) ? resolved : root.c_str(), 1);
    return true;
}

// Parses the words after the command's name and returns the exit status. The checks run from the
// cheapest on, and the machine's root is set just before the command runs, so a wrong call changes
// nothing.
int runCommand(Command const& command, std::vector<std::string> const& words)
{
    std::vector<Option> options(command.options.begin(), command.options.end());
    options.push_back(helpOption);
    std::string error;
    auto arguments = Arguments::parse(words, options, error);
    if (!arguments) {
        printError(command.name, error);
        printError(command.name, "run 'quorvel " + std::string(command.name) + " --help' for its options");
        return 1;
    }
    // Answered before the operands are counted, so that --help works without the argument a
    // command otherwise demands.
    if (arguments->has("help")) {
        OutputBuffer output;
        writeCommandHelp(command, output);
        return finishOutput(output, command.name);
    }
    auto operandCount = arguments->operands().size();
    if (command.operands == Command::Operands::None && operandCount > 0) {
        printError(command.name, "unexpected argument '" + arguments->operands().front() + "'");
        return 1;
    }
    if (command.operands == Command::Operands::ExactlyOne && operandCount != 1) {
        // The count is not 1 here, so it is either 0 or at least 2, and in the second case operand
        // 1 exists and is the first one too many.
        printError(command.name,
            operandCount == 0 ? "missing argument (" + std::string(command.synopsis) + ")"
                              : "unexpected argument '" + arguments->operands()[1] + "'");
        return 1;
    }
    if (auto root = arguments->value("root"); root && !useMachineRoot(command, *root))
        return 1;
    // Registered before the command runs, so that the model finds the transformer when it looks up
    // the name.
    registerValueTransformers();
    return command.run(*arguments);
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own name is skipped; with an argc of 0 the range is empty instead of starting
    // past its end.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (words.empty()) {
        printError("no command given; run 'quorvel --help' for the list of commands");
        return 1;
    }
    auto const& first = words.front();
    // "help" followed by a name explains that command; "--help" and "-h" give the overview
    // whatever follows them.
    if (first == "--help" || first == "-h" || first == "help") {
        if (words.size() > 1 && first == "help") {
            auto const* command = findCommand(words[1]);
            // The graph command's options belong to the program it starts, so that program is
            // asked for its help instead of printing a table here.
            if (command == &graphCommand)
                return execGraphProgram(std::vector<std::string> { "--help" });
            if (!command) {
                printError(
                    "unknown command '" + words[1] + "'; run 'quorvel --help' for the list of commands");
                return 1;
            }
            OutputBuffer output;
            writeCommandHelp(*command, output);
            return finishOutput(output);
        }
        OutputBuffer output;
        writeOverview(output);
        return finishOutput(output);
    }
    if (first == "--version") {
        OutputBuffer output;
        output << "quorvel " QUORVEL_VERSION "\n";
        return finishOutput(output);
    }
    auto const* command = findCommand(first);
    if (!command) {
        printError((first.starts_with("-") ? "unknown option '" : "unknown command '") + first
            + "'; run 'quorvel --help' for the list of commands");
        return 1;
    }
    // There is at least one word at this point, so begin() + 1 is valid; for a command alone the
    // rest is empty.
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // Goes past runCommand(), so the words reach the graph program unparsed and an option unknown
    // here is not refused.
    if (command == &graphCommand)
        return execGraphProgram(rest);
    return runCommand(*command, rest);
}
