/*
 * Runs the built command-line tool and checks its general behaviour: help texts, the version,
 * usage errors and failed writes to standard output. One list of command names drives the help
 * tests, and a second look at the help text compares the options it describes with its usage line
 * and with the README. Most tests go through run() of the fixture, while the write errors need a
 * real shell to set up the redirections and pipes. Errors go to standard error with a name in
 * front, and a failed command leaves standard output empty.
 */
#include "ToolTest.h"
#include <platform/base/FileManager.h>

using namespace Base;
using namespace Model;

namespace {

using CommandLineTest = ToolTest;

// The tests below loop over this list, so a new command goes untested here until it is added, and
// the README must then have a row for it.
constexpr char const* commandNames[]
    = { "status", "monitor", "sessions", "export", "snapshot", "snapshots", "dump" };

} // namespace

TEST_F(CommandLineTest, OverviewListsEveryCommand)
{
    auto result = run({ "--help" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Usage: quorvel COMMAND")) << result.out;
    // The newline and two spaces in front and the space behind pin the name to a whole entry of
    // the list. Without the last space "snapshots" would also satisfy the search for "snapshot".
    for (auto const* name : commandNames)
        EXPECT_NE(result.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
}

TEST_F(CommandLineTest, EveryCommandHasHelp)
{
    for (auto const* name : commandNames) {
        SCOPED_TRACE(name);
        auto result = run({ name, "--help" });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out.starts_with(std::string("Usage: quorvel ") + name)) << result.out;
        EXPECT_NE(result.out.find("\n  --help "), std::string::npos) << result.out;
        // "help COMMAND" says the same.
        EXPECT_EQ(run({ "help", name }).out, result.out);
    }
}

TEST_F(CommandLineTest, TheUsageLinesAndTheReadmeNameEveryOption)
{
    // Every option a command takes stands in its usage line (but --help, and
    // --root, which the README names for all commands at once), and the
    // README's table of commands shows that line.
    auto readme = FileManager::readFile(QUORVEL_SOURCE_DIR "/README.md", 1 << 20);
    ASSERT_FALSE(readme.isError());
    std::string text(readme.value().begin(), readme.value().end());
    for (auto const* name : commandNames) {
        SCOPED_TRACE(name);
        auto help = run({ name, "--help" }).out;
        // The usage line is the first line of the help. Its first 15 characters, "Usage: quorvel
        // ", are cut off below, so that it begins with the command's name as the README row does.
        auto usage = help.substr(0, help.find('\n'));
        ASSERT_TRUE(usage.starts_with("Usage: quorvel ")) << help;
        usage.erase(0, 15);
        // An option's entry starts on a new line after two spaces. The match is at the newline, so
        // the option's dashes stand at + 3, and its name runs to the next space or newline: "\n
        // --interval N" gives "--interval". Searching on from at + 1 moves past the entry just
        // found.
        for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
            auto option = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
            if (option != "--help" && option != "--root") {
                EXPECT_NE(usage.find(option), std::string::npos) << option << " missing from: " << usage;
            }
        }
        std::string row;
        // A bare '|' would end the cell of a Markdown table, so the README writes it as "\|" and
        // the row searched for has to do the same.
        for (char c : usage)
            row += c == '|' ? std::string("\\|") : std::string(1, c);
        EXPECT_NE(text.find("| `" + row + "` |"), std::string::npos) << "no README row for: " << row;
    }
}

TEST_F(CommandLineTest, VersionIsTheProjectVersion)
{
    auto result = run({ "--version" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "quorvel 1.0.0\n");
}

TEST_F(CommandLineTest, UsageErrorsExitOneWithAMessageAndNoOutput)
{
    struct Case {
        std::vector<std::string> arguments;
        // A part of the expected text is enough, since the test searches for it within standard
        // error. The long separator message is matched in full.
        std::string message;
    };
    std::string const badSeparator
        = "the separator cannot be empty or hold digits, signs, the decimal point, quotes or line breaks";
    // The option cases cover both spellings, "--interval 0" and "--interval=soon". A value is
    // taken even if it starts with a dash: "--index -1" is refused for its range, not as an
    // unknown option.
    std::vector<Case> const cases = {
        { {}, "no command given" },
        { { "frobnicate" }, "unknown command 'frobnicate'" },
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "help", "frobnicate" }, "unknown command 'frobnicate'" },
        { { "status", "--bogus" }, "unknown option '--bogus'" },
        { { "status", "-x" }, "unknown option '-x'" },
        { { "status", "--root" }, "option '--root' needs a value" },
        { { "status", "--root", "/nonexistent/machine" }, "no folder '/nonexistent/machine'" },
        { { "status", "now" }, "unexpected argument 'now'" },
        { { "monitor", "--interval", "0" }, "'--interval' needs a whole number from 1 to 86400, not '0'" },
        { { "monitor", "--interval=soon" }, "not 'soon'" },
        { { "monitor", "--index", "-1" }, "'--index' needs a whole number from 0" },
        { { "export", "--excel=yes" }, "option '--excel' takes no value" },
        { { "export", "--excel", "--separator", ";" }, "give --excel or --separator, not both" },
        { { "export", "--separator", "" }, "the separator cannot be empty" },
        // Separators that would run into numbers or quoted fields: "--1" for -1.
        { { "export", "--separator", "1" }, badSeparator },
        { { "export", "--separator", "-" }, badSeparator },
        { { "export", "--separator", "+" }, badSeparator },
        { { "export", "--separator", "." }, badSeparator },
        { { "export", "--separator", "'" }, badSeparator },
        { { "export", "--separator", ";\"" }, badSeparator },
        { { "export", "--separator", "\r\n" }, badSeparator },
        { { "export", "--source", "x", "session.file" },
            "give session files or --source and --index, not both" },
        { { "snapshots", "--sort", "size" }, "--sort takes date, capacity or cycles, not 'size'" },
        { { "snapshots", "--source", "../elsewhere" }, "'../elsewhere' cannot name a battery of the store" },
        { { "dump" }, "missing argument (FILE)" },
        { { "dump", "a", "b" }, "unexpected argument 'b'" },
    };
    for (auto const& [arguments, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        auto result = run(arguments);
        // The status is 1 for a wrong command line too, not a separate number, and nothing may
        // reach standard output, where a script would take it for data.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("quorvel")) << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
}

TEST_F(CommandLineTest, WriteErrorsAreToldAndAStoredSnapshotStaysASuccess)
{
    // Standard output is /dev/full, or a pipe closed by its reader while the
    // tool ignores SIGPIPE (as under some shells and services).
    struct Case {
        // The command is shell text and the output is the redirection or pipe put behind it, so a
        // case can also set up its shell first, as the one with trap does.
        std::string command;
        std::string output;
        int status;
        std::string message;
    };
    auto tool = std::string(QUORVEL_TOOL);
    auto root = testMachine("on-battery");
    std::string const full = "cannot write to standard output: No space left on device";
    // Each write to /dev/full fails with "No space left on device". The snapshot case expects
    // status 0 all the same, since its real work, storing the snapshot, was done before the write
    // failed. The ignored SIGPIPE is inherited by the tool, which then gets an error from its
    // write instead of being killed.
    std::vector<Case> const cases = {
        { tool + " --help", ">/dev/full", 1, "quorvel: " + full },
        { tool + " --version", ">/dev/full", 1, "quorvel: " + full },
        { tool + " help status", ">/dev/full", 1, "quorvel: " + full },
        { tool + " status --help", ">/dev/full", 1, "quorvel status: " + full },
        { tool + " status --root " + root, ">/dev/full", 1, "quorvel status: " + full },
        { tool + " export " QUORVEL_SOURCE_DIR "/fuzz/corpus/long-format", ">/dev/full", 1,
            "quorvel export: " + full },
        { tool + " dump " QUORVEL_SOURCE_DIR "/fuzz/corpus/events", ">/dev/full", 1,
            "quorvel dump: " + full },
        { "trap '' PIPE; " + tool + " dump " QUORVEL_SOURCE_DIR "/fuzz/corpus/events", "| true", 1,
            "quorvel dump: cannot write to standard output: Broken pipe" },
        { tool + " snapshot --root " + root, ">/dev/full", 0,
            "quorvel snapshot: the snapshot is stored, but not shown: " + full },
    };
    for (auto const& c : cases) {
        // A pipeline's status is that of its last command, here "true", so the tool's own status
        // is taken from PIPESTATUS. That array is bash's, which is why the shell is /bin/bash and
        // not /bin/sh.
        SCOPED_TRACE(c.command);
        // The reader of the pipe is gone before the tool writes.
        auto line = c.output == "| true" ? "(sleep 0.2; " + c.command + ") | true; exit ${PIPESTATUS[0]}"
                                         : c.command + " " + c.output;
        ChildProcess shell("/bin/bash", { "-c", line }, environment());
        EXPECT_EQ(shell.wait(), c.status);
        // The whole of standard error is compared, so a message told twice, or one added by the
        // shell, fails the case.
        EXPECT_EQ(shell.errors(), c.message + "\n");
    }
    // The snapshot that could not be shown was stored, once.
    auto listed = run({ "snapshots", "--root", root });
    // Two lines are the heading and one snapshot. The other cases that use the same root must
    // therefore store none.
    EXPECT_EQ(lines(listed.out).size(), 2u) << listed.out;
}
