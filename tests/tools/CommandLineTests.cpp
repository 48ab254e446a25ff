#include "ToolTest.h"

namespace {

using CommandLineTest = ToolTest;

constexpr char const* commandNames[]
    = { "status", "monitor", "sessions", "export", "snapshot", "snapshots", "dump" };

} // namespace

TEST_F(CommandLineTest, OverviewListsEveryCommand)
{
    auto result = run({ "--help" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Usage: quorvel COMMAND")) << result.out;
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
        std::string message;
    };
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
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("quorvel")) << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
}
