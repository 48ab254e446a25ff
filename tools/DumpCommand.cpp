// quorvel dump: a keyed archive as a tree.

#include "ArchiveDumper.h"
#include "Command.h"
#include <platform/base/FileManager.h>
#include <platform/base/StringUtils.h>

using namespace Base;

namespace {

// The largest stored file, an old store of all sessions of a battery, is read
// up to 1 GiB; its tree is a few times larger.
constexpr uint64_t maximumFileSize = uint64_t(1) << 30;

int run(Arguments const& arguments)
{
    auto const& path = arguments.operands().front();
    auto contents = FileManager::readFile(path, maximumFileSize);
    if (contents.isError()) {
        printError("dump", contents.error().text());
        return 1;
    }
    auto tree = ArchiveDumper::dump(*contents);
    if (!tree) {
        printError("dump", terminalText(path) + ": not a keyed archive");
        return 1;
    }
    OutputBuffer output;
    output << tree->text;
    if (tree->cutAtMaxDepth) {
        output.flush();
        printError("dump",
            terminalText(path) + ": objects nest more than " + std::to_string(ArchiveDumper::maxDepth)
                + " levels deep; the deeper ones are not shown");
    }
    return finishOutput(output, "dump");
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
