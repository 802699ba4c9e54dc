// The checks behind CommandLineAgreementTest, on a small tool of their own
// and files that agree with it: each fault put into a file must be named,
// where it is, and nothing else.
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/CommandTree.h"
#include "tests/cli/CompletionScript.h"
#include "tests/cli/ManPage.h"

namespace
{
// quorrelctl's shape in small: global options, a command without options, one
// with options, and one with subcommands, one of which has an option.
CommandTree SmallTool()
{
    // CLI11 gives the app and its subcommands a help flag by itself, so none is added here. The
    // order of the calls below matters: the tests compare the tree's options and commands in the
    // order they were added.
    CLI::App app{"", "small"};
    app.set_version_flag("--version", "1");
    app.add_flag("--json");
    app.add_option("--device");
    app.add_subcommand("list");
    CLI::App* status = app.add_subcommand("status");
    status->add_option("--watch");
    // The short name -n is there to be left out: the tree keeps long names, so this option must
    // appear as "--count" alone.
    status->add_option("--count,-n");
    CLI::App* script = app.add_subcommand("script");
    // A name without dashes makes STEP a positional argument, which has no long name and so must
    // not turn up among the options of `script show`.
    script->add_subcommand("show")->add_option("STEP");
    script->add_subcommand("set")->add_flag("--dry-run");
    // The tree holds copies of the names, so it stays valid after app is destroyed on return.
    return ReadCommandTree(app);
}

// Besides the plain word lists this holds shapes that must not be mistaken for faults: a command
// substitution among the words (seq), a word list that runs over two lines, an inner case whose
// patterns and words (vout-t1, on, off) are not commands, and the global --json offered among the
// options of status. The faults below quote pieces of this text exactly, spaces and line breaks
// included, so an edit here may need the same edit in their `from`.
const std::string AgreeingScript = R"script(_small()
{
    local commands="list status script"
    local options="--version --json --device --help"
    local command="" sub="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --json) ;;
            --device) ((i++)) ;;
        esac
    done
    case $command in
        status) COMPREPLY=($(compgen -W "--watch --count --json --help" -- "$cur")) ;;
        script)
            if [[ -z $sub ]]; then
                COMPREPLY=($(compgen -W "show set" -- "$cur"))
            elif [[ $sub == show ]]; then
                COMPREPLY=($(compgen -W "all $(seq 1 60)" -- "$cur"))
            elif [[ $sub == set && $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--dry-run
                    --help" -- "$cur"))
            elif [[ $sub == set ]]; then
                case ${cur%%=*} in
                    vout-t1|vout-t2) COMPREPLY=($(compgen -W "on off" -- "${cur#*=}")) ;;
                esac
            fi
            ;;
    esac
}
)script";

// The page names --verbose under EXIT STATUS, quoted in an error message, although the tool has no
// such option; this must not count as a fault. The subcommands of script share one entry, while
// `script set` has a second entry of its own that carries its option. As with the script above,
// the faults quote this text exactly.
const std::string AgreeingManPage = R"troff(.TH SMALL 1
.SH SYNOPSIS
.B small
.RB [ \-\-json ]
.I COMMAND
.SH OPTIONS
.TP
.BI \-\-device " PATH"
The device at \fIPATH\fR.
.TP
.B \-\-json
One JSON document a result.
.TP
.BR \-h ", " \-\-help
Help.
.TP
.B \-\-version
The version.
.SH COMMANDS
.TP
.B list
The devices.
.TP
.BR status " [" \-\-watch " [\fISECONDS\fR] [" \-\-count " \fIN\fR]]"
The status;
.B \-\-watch
repeats it.
.TP
.BR script " show" | set
Show or change the script.
.TP
.BR "script set" " [" \-\-dry\-run ]
Only say what would change.
.SH "EXIT STATUS"
An unknown option is named ("Unknown option: \-\-verbose").
.SH EXAMPLES
.nf
small status \-\-watch 5
.fi
)troff";

// A fault put into an agreeing file, and what the check must say about it.
struct Fault
{
    // Names the case in the failure output and in WithFault's exception.
    const char* what;
    // Only the first occurrence is replaced, so the text must be long enough to hit the intended
    // place first.
    std::string from; // replaced in the file ...
    // An empty string deletes the text.
    std::string to;   // ... by this
    // The complete list in the order the check reports it: a message too many, too few or out of
    // order fails the case.
    std::vector<std::string> problems;
};

// Returns a changed copy, so each case starts from the agreeing text and faults never add up. Text
// that is not found is an error of the case itself; throwing here names that case, where replace()
// would throw a bare out_of_range for the position npos.
std::string WithFault(const std::string& text, const Fault& fault)
{
    const size_t at = text.find(fault.from);
    if (at == std::string::npos)
        throw std::logic_error(std::string("the case \"") + fault.what + "\" changes text the file does not hold");
    return std::string(text).replace(at, fault.from.size(), fault.to);
}

// One edit can earn two messages. Turning the test for set into one for show moves --dry-run, so
// it is missing from `script set` and foreign to `script show`. An option unknown to the whole
// tool, such as --all, is reported for the command that offers it and again as a name no command
// has; --dry-run offered under status gets the first message alone, because `script set` has it.
// The "=" of `--simulate=` is not part of the reported name. The messages say quorrelctl although
// the tool here is small.
const Fault CompletionFaults[] = {
    {"a command missing from the list",
     R"(commands="list status script")",
     R"(commands="list script")",
     {"the completion script does not offer the command `status` in its commands= list"}},
    {"a global option missing",
     R"(options="--version --json --device --help")",
     R"(options="--version --json --help")",
     {"the completion script does not offer the global option `--device` in its options= list"}},
    {"a command's option missing",
     R"(-W "--watch --count --json --help")",
     R"(-W "--watch --json --help")",
     {"the completion script does not offer `status --count`"}},
    {"a command's options all missing",
     R"(        status) COMPREPLY=($(compgen -W "--watch --count --json --help" -- "$cur")) ;;
)",
     "",
     {"the completion script does not offer `status --watch`",
      "the completion script does not offer `status --count`"}},
    {"a subcommand missing",
     R"(-W "show set")",
     R"(-W "show")",
     {"the completion script does not offer `script set` (under [[ -z $sub ]])"}},
    {"a subcommand's option missing",
     "--dry-run\n",
     "\n",
     {"the completion script does not offer `script set --dry-run` (under [[ $sub == set ]])"}},
    {"a subcommand's option offered for another subcommand",
     "elif [[ $sub == set && $cur == -* ]]",
     "elif [[ $sub == show && $cur == -* ]]",
     {"the completion script does not offer `script set --dry-run` (under [[ $sub == set ]])",
      "the completion script offers `script show --dry-run`, which quorrelctl does not have"}},
    {"a command the tool does not have",
     R"(commands="list status script")",
     R"(commands="list status script reset")",
     {"the completion script offers the command `reset`, which quorrelctl does not have"}},
    {"a branch for a command the tool does not have",
     "        status)",
     "        reset) _filedir ;;\n        status)",
     {"the completion script completes the command `reset`, which quorrelctl does not have"}},
    {"an option no command has",
     R"(-W "--watch --count --json --help")",
     R"(-W "--watch --count --json --help --all")",
     {"the completion script offers `status --all`, which quorrelctl does not have",
      "the completion script names `--all`, which no command of quorrelctl has"}},
    {"another command's option",
     R"(-W "--watch --count --json --help")",
     R"(-W "--watch --count --dry-run --help")",
     {"the completion script offers `status --dry-run`, which quorrelctl does not have"}},
    {"a global option the tool does not have",
     R"(options="--version --json --device --help")",
     R"(options="--version --json --device --help --simulate=")",
     {"the completion script offers the global option `--simulate`, which quorrelctl does not have",
      "the completion script names `--simulate`, which no command of quorrelctl has"}},
    {"a subcommand the tool does not have",
     R"(-W "show set")",
     R"(-W "show set run")",
     {"the completion script offers `script run`, which quorrelctl does not have"}},
    {"a test for a subcommand the tool does not have",
     "elif [[ $sub == show ]]",
     "elif [[ $sub == run ]]",
     {"the completion script completes `script run`, which quorrelctl does not have"}},
    {"an option the tool does not have, where the words are read",
     "--device) ((i++)) ;;",
     "--device|--bus) ((i++)) ;;",
     {"the completion script names `--bus`, which no command of quorrelctl has"}},
};

// Where an option is named decides what it counts for. Without its OPTIONS entry --json is
// reported, although the synopsis still names it; --jsonl in the synopsis is reported once, as a
// name no command has, and --json is not missed there. Replacing --count by --dry-run in the entry
// of status gives two messages, one for the option that is gone and one for the option that
// belongs to `script set`.
const Fault ManPageFaults[] = {
    {"a global option undocumented",
     ".TP\n.B \\-\\-json\nOne JSON document a result.\n",
     "",
     {"the man page does not document the global option `--json` under OPTIONS"}},
    {"a command undocumented",
     ".TP\n.B list\nThe devices.\n",
     "",
     {"the man page does not document `list` under COMMANDS"}},
    {"a command's option not in its entry's first line",
     R"([" \-\-count " \fIN\fR]]")",
     R"(]")",
     {"the man page does not document `status --count` (in the first line of its COMMANDS entry for `status`)"}},
    {"a subcommand undocumented",
     ".BR script \" show\" | set\n",
     ".BR script \" set\"\n",
     {"the man page does not document `script show` under COMMANDS"}},
    {"a subcommand's option undocumented",
     R"(.BR "script set" " [" \-\-dry\-run ])",
     R"(.B "script set")",
     {"the man page does not document `script set --dry-run` (in the first line of its COMMANDS entry for "
      "`script set`)"}},
    {"a global option the tool does not have",
     ".SH COMMANDS\n",
     ".TP\n.B \\-\\-quiet\nSay less.\n.SH COMMANDS\n",
     {"the man page documents the global option `--quiet` under OPTIONS, which quorrelctl does not have",
      "the man page names `--quiet`, which no command of quorrelctl has"}},
    {"a command the tool does not have",
     ".SH \"EXIT STATUS\"\n",
     ".TP\n.B reset\nReset.\n.SH \"EXIT STATUS\"\n",
     {"the man page documents the command `reset` under COMMANDS, which quorrelctl does not have"}},
    {"a subcommand the tool does not have",
     ".BR script \" show\" | set\n",
     ".BR script \" show\" | set | run\n",
     {"the man page documents `script run` under COMMANDS, which quorrelctl does not have"}},
    {"another command's option",
     R"([" \-\-count " \fIN\fR]]")",
     R"([" \-\-dry\-run ]]")",
     {"the man page does not document `status --count` (in the first line of its COMMANDS entry for `status`)",
      "the man page documents `status --dry-run` under COMMANDS, which quorrelctl does not have"}},
    {"an option no command has, in the text",
     "repeats it.",
     "repeats it, \\-\\-forever.",
     {"the man page names `--forever`, which no command of quorrelctl has"}},
    {"an option no command has, in the synopsis",
     ".RB [ \\-\\-json ]",
     ".RB [ \\-\\-jsonl ]",
     {"the man page names `--jsonl`, which no command of quorrelctl has"}},
};
} // namespace

TEST(AgreementCheck, TheCommandTreeHoldsEveryCommandAndLongOption)
{
    const CommandTree tree = SmallTool();
    EXPECT_THAT(tree.globalOptions, testing::ElementsAre("--version", "--json", "--device"));
    // Stops the test here on a wrong count, since the lines below index the vector; the same holds
    // for the subcommands further down.
    ASSERT_EQ(tree.commands.size(), 3u);
    EXPECT_EQ(tree.commands[0].path, "list");
    EXPECT_THAT(tree.commands[0].options, testing::IsEmpty());
    EXPECT_THAT(tree.commands[1].options, testing::ElementsAre("--watch", "--count"));
    const CommandNode& script = tree.commands[2];
    ASSERT_EQ(script.subcommands.size(), 2u);
    // The path carries the parent's name, as the messages print it.
    EXPECT_EQ(script.subcommands[0].path, "script show");
    EXPECT_THAT(script.subcommands[0].options, testing::IsEmpty()); // STEP is an argument
    EXPECT_EQ(script.subcommands[1].path, "script set");
    EXPECT_THAT(script.subcommands[1].options, testing::ElementsAre("--dry-run"));
}

// The baseline of the two fault tests: a problem reported for the unchanged files would also turn
// up in the lists they compare.
TEST(AgreementCheck, FilesThatAgreeHaveNoProblems)
{
    const CommandTree tree = SmallTool();
    EXPECT_THAT(CompletionProblems(tree, ParseCompletionScript(AgreeingScript)), testing::IsEmpty());
    EXPECT_THAT(ManPageProblems(tree, ParseManPage(AgreeingManPage)), testing::IsEmpty());
}

TEST(AgreementCheck, EachFaultInTheCompletionScriptIsNamed)
{
    const CommandTree tree = SmallTool();
    for (const Fault& fault : CompletionFaults)
    {
        SCOPED_TRACE(fault.what);
        // Compares whole vectors, so a fault that also sets off an unrelated message fails too.
        EXPECT_EQ(CompletionProblems(tree, ParseCompletionScript(WithFault(AgreeingScript, fault))), fault.problems);
    }
}

TEST(AgreementCheck, EachFaultInTheManPageIsNamed)
{
    const CommandTree tree = SmallTool();
    for (const Fault& fault : ManPageFaults)
    {
        SCOPED_TRACE(fault.what);
        EXPECT_EQ(ManPageProblems(tree, ParseManPage(WithFault(AgreeingManPage, fault))), fault.problems);
    }
}

TEST(AgreementCheck, FilesNotLaidOutAsExpectedAreRefused)
{
    // Only registers a completion function: there is neither a commands= nor an options= list to
    // read.
    EXPECT_THROW(ParseCompletionScript("complete -F _small small\n"), std::runtime_error);
    // Both lists are there, but no case over $command follows them.
    EXPECT_THROW(ParseCompletionScript(R"(local commands="list" options="--json")"), std::runtime_error);
    // Has a section, but neither OPTIONS nor COMMANDS.
    EXPECT_THROW(ParseManPage(".TH SMALL 1\n.SH NAME\nsmall\n"), std::runtime_error);
}

TEST(AgreementCheck, TroffLinesReadAsTheirText)
{
    // Font-alternating macros such as .BR and .BI join their arguments without spaces, so `\-h ",
    // " \-\-help` becomes "-h, --help" with the space from inside the quotes; .B puts a space
    // between its arguments. A doubled quote inside a quoted argument stands for one quote, but in
    // a plain text line, as in the last case, both stay. There \& prints nothing and keeps the
    // leading dot from starting a request.
    const struct
    {
        const char* troff;
        const char* text;
    } lines[] = {
        {R"(.BR status " [" \-\-watch " [\fISECONDS\fR] [" \-\-count " \fIN\fR]]")",
         "status [--watch [SECONDS] [--count N]]"},
        {R"(.BI output " aux" \fR|\fPpsw\fR|\fPvout " on" \fR|\fPoff)", "output aux|psw|vout on|off"},
        {R"(.BI "script set" " STEP FIELD" = VALUE " ...")", "script set STEP FIELD=VALUE ..."},
        {R"(.BR \-h ", " \-\-help)", "-h, --help"},
        {R"(.B "script show" all)", "script show all"},
        {R"(.SH "EXIT STATUS")", "EXIT STATUS"},
        {R"(.I "a ""quoted"" word")", R"(a "quoted" word)"},
        {".TP", ""},
        {R"(\&.25, or an empty value (\-\-watch ""))", R"(.25, or an empty value (--watch ""))"},
    };
    // Prints the troff source on failure, since the two compared texts do not show which line was
    // read.
    for (const auto& line : lines)
        EXPECT_EQ(PlainText(line.troff), line.text) << line.troff;
}
