// The bash completion script and the man page against the command line
// quorrelctl really parses: every command, subcommand and long option the
// tool has must be offered and documented, and neither file may name one it
// does not have. A new command fails here until both files know it.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/CommandRegistry.h"
#include "tests/cli/CommandTree.h"
#include "tests/cli/CompletionScript.h"
#include "tests/cli/ManPage.h"

namespace
{
constexpr const char* CompletionScriptFile = "cli/quorrelctl.bash-completion";
constexpr const char* ManPageFile = "cli/quorrelctl.1";

std::string SourceFile(const std::string& relative)
{
    const std::string path = std::string(QUORREL_SOURCE_DIR) + "/" + relative;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The tool's command line, built by the function quorrelctl itself runs on.
struct Quorrelctl
{
    CLI::App app;
    GlobalOptions options;
    CommandRegistry registry;

    Quorrelctl() { BuildCommandLine(app, options, registry); }
};

CommandTree QuorrelctlTree()
{
    const Quorrelctl tool;
    return ReadCommandTree(tool.app);
}

void ExpectNone(const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems)
        ADD_FAILURE() << problem;
}
} // namespace

TEST(CommandLineAgreement, TheCompletionScriptOffersEveryCommandAndOptionAndNoOther)
{
    const CommandTree tree = QuorrelctlTree();
    ASSERT_FALSE(tree.commands.empty());
    const CompletionScript script = ParseCompletionScript(SourceFile(CompletionScriptFile));
    ExpectNone(CompletionProblems(tree, script));
}

TEST(CommandLineAgreement, TheManPageDocumentsEveryCommandAndOptionAndNoOther)
{
    const CommandTree tree = QuorrelctlTree();
    ASSERT_FALSE(tree.commands.empty());
    const ManPage page = ParseManPage(SourceFile(ManPageFile));
    ExpectNone(ManPageProblems(tree, page));
}

// Each example is parsed as quorrelctl parses it: its command, options and
// values must all be accepted.
TEST(CommandLineAgreement, TheManPageExamplesAreAccepted)
{
    const ManPage page = ParseManPage(SourceFile(ManPageFile));
    ASSERT_FALSE(page.examples.empty()) << "the man page shows no examples";
    for (const std::string& example : page.examples)
    {
        SCOPED_TRACE(example);
        ASSERT_EQ(example.rfind("quorrelctl ", 0), 0u) << "the man page shows an example that does not run quorrelctl";
        Quorrelctl tool;
        try
        {
            tool.app.parse(example, true);
        }
        catch (const CLI::ParseError& error)
        {
            ADD_FAILURE() << "quorrelctl refuses the man page's example `" << example << "`: " << error.what();
        }
    }
}
