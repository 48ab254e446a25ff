// quorvel dump: a keyed archive as a tree.

#include "ArchiveDumper.h"
#include "Command.h"
#include <platform/base/FileManager.h>

namespace {

int run(Arguments const& arguments)
{
    auto const& path = arguments.operands().front();
    auto bytes = FileManager::contentsAtPath(path);
    if (!bytes) {
        printError(
            "dump", path + ": " + (FileManager::fileExistsAtPath(path) ? "cannot be read" : "no such file"));
        return 1;
    }
    auto tree = ArchiveDumper::dump(*bytes);
    if (!tree) {
        printError("dump", path + ": not a keyed archive");
        return 1;
    }
    OutputBuffer output;
    output << *tree;
    return output.flush() ? 0 : 1;
}

} // namespace

Command const dumpCommand {
    .name = "dump",
    .synopsis = "FILE",
    .summary = "Show what a stored file holds, as a tree",
    .description
    = "Shows a keyed archive (a session, the snapshots of a battery, an old store file or any\n"
      "other) as an indented tree of archived objects: each object's class and number, then its\n"
      "keys and values. It reads the file as it is, without decoding any class, so it also\n"
      "shows files that the other commands cannot read.",
    .options = {},
    .operands = Command::Operands::ExactlyOne,
    .run = run,
};
