/*
 * Turns the text of a bash completion script into lists of what it offers, then compares them with
 * the tool's command tree. Parsing relies on regular expressions and a stack of open tests, not on
 * a shell grammar, so the script has to keep to the layout these patterns expect. The two word
 * lists are read first, then the case branches are split apart, and each branch's text is scanned
 * for word lists and the tests around them. The comparison runs both ways, first for what the
 * script lacks and then for what it has in excess, and both passes append sentences to one list.
 */
#include "tests/cli/CompletionScript.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/cli/Words.h"

namespace
{
// Searching backwards from position 0 can match only at the start, so this is a prefix test. A
// short option such as "-h" is not an option here and is handled as an ordinary word.
bool IsOption(const std::string& word)
{
    return word.rfind("--", 0) == 0;
}

// "--simulate=" is offered so that the file name can follow without a space;
// the option is --simulate.
std::string OptionName(const std::string& word)
{
    // Without a '=' find returns npos, and substr then gives the whole word.
    return word.substr(0, word.find('='));
}

std::vector<std::string> QuotedList(const std::string& text, const std::string& variable)
{
    // The \b keeps "commands" from matching inside "subcommands=". The quoted part may run over
    // several lines, since [^"] also matches a newline. The variable name goes into the pattern
    // unescaped, so it must be a plain identifier.
    const std::regex assignment{"\\b" + variable + "=\"([^\"]*)\""};
    std::smatch match;
    if (!std::regex_search(text, match, assignment))
        throw std::runtime_error("the completion script has no " + variable + "=\"...\" list");
    // An empty list, commands="", gets this far; only a missing assignment throws.
    return Words(match[1]);
}

// An if or elif test that is open where a word list stands, and whether the
// list is in its else part.
struct OpenTest
{
    std::string test;
    bool inElse = false;
};

// Where a word list stands: before any subcommand, under [[ -z $sub ]], or
// under [[ $sub == NAME ]].
struct Place
{
    // At most one of the two is set. With neither, the list belongs to the command as a whole.
    bool firstWord = false;
    std::string subcommand;
};

// Searches from the innermost test outwards and stops at the first one about $sub. With [[ $cur ==
// -* ]] nested in [[ $sub == start ]], the inner test is passed over and the place is "start".
Place PlaceOf(const std::vector<OpenTest>& open)
{
    static const std::regex noSecondWord{R"(-z\s+"?\$\{?sub\b)"};
    // Accepts = and ==, with or without quotes and braces. A != test does not match, because only
    // blanks may stand between the variable and the equals sign.
    static const std::regex secondWordIs{R"(\$\{?sub\}?"?\s*==?\s*"?([A-Za-z0-9_-]+))"};
    for (auto test = open.rbegin(); test != open.rend(); ++test)
    {
        std::smatch match;
        const bool first = std::regex_search(test->test, noSecondWord);
        const bool named = std::regex_search(test->test, match, secondWordIs);
        if (!first && !named)
            continue;
        // The search ends here without looking at outer tests, so options in this else part count
        // as the command's own and plain words are not recorded.
        if (test->inElse) // some other second word: nothing in particular
            return {};
        return first ? Place{true, ""} : Place{false, match[1]};
    }
    return {};
}

void ReadWordLists(const std::string& text, CompletionBranch& branch)
{
    // The "re" delimiter is needed because the pattern itself contains )" and would end a plain
    // raw string. Since . does not match a newline, a test must open and close on one line. The
    // stack stays level only if each if uses [[ ... ]], as fi pops whichever test is innermost.
    static const std::regex token{R"re(\b(if|elif)\s+\[\[(.*?)\]\]|\b(else|fi)\b|-W\s+"([^"]*)")re"};
    std::vector<OpenTest> open;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it)
    {
        const std::smatch& match = *it;
        if (match[1].matched)
        {
            // An elif replaces the test at its own level, because a single fi closes the whole
            // chain. The empty check keeps back() from being called on an empty stack.
            if (match[1] == "if" || open.empty())
                open.push_back({match[2], false});
            else
                open.back() = {match[2], false};
            // A subcommand tested for counts even where nothing is offered for it.
            const Place place = PlaceOf(open);
            // Indexing alone creates an empty set, which is enough for FindSurplus to check the
            // name.
            if (!place.subcommand.empty())
                branch.subcommandOptions[place.subcommand];
        }
        else if (match[3] == "else" && !open.empty())
            open.back().inElse = true;
        else if (match[3] == "fi" && !open.empty())
            open.pop_back();
        else if (match[4].matched)
        {
            const Place place = PlaceOf(open);
            for (const std::string& word : Words(match[4]))
            {
                // Under [[ -z $sub ]], -W "start stop --json" puts start and stop in firstWords
                // and --json in the branch's options, because no subcommand is set there. Plain
                // words anywhere else, such as field values, are dropped.
                if (IsOption(word))
                    (place.subcommand.empty() ? branch.options : branch.subcommandOptions[place.subcommand])
                        .insert(OptionName(word));
                else if (place.firstWord)
                    branch.firstWords.insert(word);
            }
        }
    }
}

// The branches of `case $command in`, each with its text; a nested case
// (the script's field values) stays inside the branch it belongs to.
std::vector<CompletionBranch> ReadBranches(const std::string& text)
{
    static const std::regex commandCase{R"(\bcase\s+"?\$\{?command\}?"?\s+in\b)"};
    static const std::regex caseStart{R"(\bcase\b.*\bin\b)"};
    static const std::regex caseEnd{R"(\besac\b)"};
    // The rest of the line is captured too, since a branch may begin its code right after the
    // label.
    static const std::regex label{R"(^\s*\(?([A-Za-z0-9_*|-]+)\)(.*)$)"};
    const auto count = [](const std::string& line, const std::regex& pattern) {
        return std::distance(std::sregex_iterator(line.begin(), line.end(), pattern), std::sregex_iterator());
    };

    std::smatch start;
    if (!std::regex_search(text, start, commandCase))
        throw std::runtime_error("the completion script has no `case $command in`");
    std::istringstream lines(start.suffix().str());
    std::vector<CompletionBranch> branches;
    std::vector<std::string> texts;
    // The outer `case` lies before the suffix and is never counted, so the depth starts at 1 and
    // its own esac brings it to 0.
    long depth = 1;
    for (std::string line; depth > 0 && std::getline(lines, line);)
    {
        std::smatch match;
        if (depth == 1 && std::regex_match(line, match, label))
        {
            CompletionBranch branch;
            std::istringstream labels(match[1]);
            for (std::string command; std::getline(labels, command, '|');)
                if (command != "*") // the default branch completes no command of its own
                    branch.commands.push_back(command);
            // The default branch is added too, with no commands, so that its lines do not run into
            // the branch before it and both vectors keep matching indexes.
            branches.push_back(branch);
            texts.push_back(match[2]);
        }
        else if (!texts.empty())
            texts.back() += "\n" + line;
        // Counted after the line is used: a nested `case $field in` raises the depth to 2 only for
        // the lines below it, whose labels then stay in the current branch's text.
        depth += count(line, caseStart) - count(line, caseEnd);
    }
    for (size_t i = 0; i < branches.size(); ++i)
        ReadWordLists(texts[i], branches[i]);
    return branches;
}

// The pointers lead into script.branches and hold only while that vector is unchanged. A command
// without a branch gives an empty list, so all its options are then reported as missing.
std::vector<const CompletionBranch*> BranchesFor(const CompletionScript& script, const std::string& command)
{
    std::vector<const CompletionBranch*> found;
    for (const CompletionBranch& branch : script.branches)
        if (Contains(branch.commands, command))
            found.push_back(&branch);
    return found;
}

bool OffersOption(const std::vector<const CompletionBranch*>& branches, const std::string& option)
{
    return std::any_of(branches.begin(), branches.end(),
                       [&](const CompletionBranch* branch) { return branch->options.count(option) > 0; });
}

bool OffersFirstWord(const std::vector<const CompletionBranch*>& branches, const std::string& word)
{
    return std::any_of(branches.begin(), branches.end(),
                       [&](const CompletionBranch* branch) { return branch->firstWords.count(word) > 0; });
}

bool OffersSubcommandOption(const std::vector<const CompletionBranch*>& branches, const std::string& subcommand,
                            const std::string& option)
{
    // Looks the name up with find because the branch is const and an untested subcommand must
    // simply count as not offered.
    return std::any_of(branches.begin(), branches.end(), [&](const CompletionBranch* branch) {
        const auto offered = branch->subcommandOptions.find(subcommand);
        return offered != branch->subcommandOptions.end() && offered->second.count(option) > 0;
    });
}

// What the script should offer and does not.
void FindMissing(const CommandTree& tree, const CompletionScript& script, std::vector<std::string>& problems)
{
    for (const std::string& option : tree.globalOptions)
        if (!Contains(script.options, option))
            problems.push_back("the completion script does not offer the global option `" + option +
                               "` in its options= list");
    for (const CommandNode& command : tree.commands)
    {
        if (!Contains(script.commands, command.name))
            problems.push_back("the completion script does not offer the command `" + command.name +
                               "` in its commands= list");
        const std::vector<const CompletionBranch*> branches = BranchesFor(script, command.name);
        for (const std::string& option : command.options)
            if (!OffersOption(branches, option))
                problems.push_back("the completion script does not offer `" + command.path + " " + option + "`");
        for (const CommandNode& sub : command.subcommands)
        {
            if (!OffersFirstWord(branches, sub.name))
                problems.push_back("the completion script does not offer `" + sub.path + "` (under [[ -z $sub ]])");
            for (const std::string& option : sub.options)
                if (!OffersSubcommandOption(branches, sub.name, option))
                    problems.push_back("the completion script does not offer `" + sub.path + " " + option +
                                       "` (under [[ $sub == " + sub.name + " ]])");
            for (const CommandNode& deeper : sub.subcommands)
                problems.push_back("the completion script completes two words of commands and has no place for `" +
                                   deeper.path + "`");
        }
    }
}

// What the script offers and the tool does not have.
void FindSurplus(const CommandTree& tree, const CompletionScript& script, std::vector<std::string>& problems)
{
    const std::vector<std::string> known = AllOptions(tree);
    std::vector<std::string> global = tree.globalOptions;
    global.push_back("--help");
    // A null node is allowed, because the caller passes the result of a subcommand lookup that may
    // have failed.
    const auto belongs = [&](const std::string& option, const std::vector<const CommandNode*>& nodes) {
        return Contains(global, option) || std::any_of(nodes.begin(), nodes.end(), [&](const CommandNode* node) {
                   return node && Contains(node->options, option);
               });
    };

    for (const std::string& option : script.options)
        if (!Contains(global, option))
            problems.push_back("the completion script offers the global option `" + option +
                               "`, which quorrelctl does not have");
    for (const std::string& word : script.commands)
        if (!FindCommand(tree.commands, word))
            problems.push_back("the completion script offers the command `" + word +
                               "`, which quorrelctl does not have");
    for (const CompletionBranch& branch : script.branches)
    {
        for (const std::string& name : branch.commands)
        {
            const CommandNode* command = FindCommand(tree.commands, name);
            if (!command)
            {
                problems.push_back("the completion script completes the command `" + name +
                                   "`, which quorrelctl does not have");
                // With no node to compare with, the branch's contents are skipped for this name,
                // leaving one problem instead of one for each option.
                continue;
            }
            for (const std::string& option : branch.options)
                if (!belongs(option, {command}))
                    problems.push_back("the completion script offers `" + name + " " + option +
                                       "`, which quorrelctl does not have");
            // For a command without subcommands these words are values of its first argument,
            // which are not checked here.
            if (!command->subcommands.empty())
                for (const std::string& word : branch.firstWords)
                    if (!FindCommand(command->subcommands, word))
                        problems.push_back("the completion script offers `" + name + " " + word +
                                           "`, which quorrelctl does not have");
            for (const auto& [subName, options] : branch.subcommandOptions)
            {
                // Without subcommands the second word is an argument, and
                // the options offered after it are the command's own.
                const CommandNode* sub = FindCommand(command->subcommands, subName);
                if (!command->subcommands.empty() && !sub)
                    problems.push_back("the completion script completes `" + name + " " + subName +
                                       "`, which quorrelctl does not have");
                // The command's own options are accepted after a subcommand as well. If the
                // subcommand is unknown, they are checked against the command alone.
                for (const std::string& option : options)
                    if (!belongs(option, {command, sub}))
                        problems.push_back("the completion script offers `" + (sub ? sub->path : name) + " " + option +
                                           "`, which quorrelctl does not have");
            }
        }
    }
    // Also covers options outside the word lists and in the default branch, so an unknown option
    // that is offered can be reported twice.
    for (const std::string& option : script.mentionedOptions)
        if (!Contains(known, option))
            problems.push_back("the completion script names `" + option + "`, which no command of quorrelctl has");
}
} // namespace

CompletionScript ParseCompletionScript(const std::string& text)
{
    CompletionScript script;
    script.commands = QuotedList(text, "commands");
    // Duplicates are dropped after the '=' is cut, so "--simulate --simulate=" leaves one entry
    // and the script's order is kept.
    for (const std::string& word : QuotedList(text, "options"))
        if (!Contains(script.options, OptionName(word)))
            script.options.push_back(OptionName(word));
    script.branches = ReadBranches(text);
    for (const std::string& option : LongOptionsIn(text))
        script.mentionedOptions.insert(option);
    return script;
}

std::vector<std::string> CompletionProblems(const CommandTree& tree, const CompletionScript& script)
{
    std::vector<std::string> problems;
    FindMissing(tree, script, problems);
    FindSurplus(tree, script, problems);
    return problems;
}
