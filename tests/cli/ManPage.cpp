#include "tests/cli/ManPage.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/cli/Words.h"

namespace
{
// Macros that show their arguments with a space between them (one font, or
// a heading), and those that alternate two fonts and join their arguments
// without one.
const std::set<std::string> SpacedTextMacros = {"B", "I", "SB", "SM", "SH", "SS"};
const std::set<std::string> AlternatingFontMacros = {"BI", "BR", "IB", "IR", "RB", "RI"};
// Macros that end the paragraph an entry's text belongs to.
const std::set<std::string> ParagraphMacros = {"PP", "P", "LP"};

// The escapes the page uses, with the text they show. Font changes (\fB,
// \fI, \fR, \fP) are taken out apart.
const std::pair<const char*, const char*> Escapes[] = {
    {"\\-", "-"},  {"\\&", ""}, // zero-width: keeps a leading '.' from being read as a macro
    {"\\e", "\\"}, {"\\ ", " "}, {"\\|", ""}, {"\\^", ""},
};

// "start|stop": the alternatives a word of a synopsis stands for.
std::vector<std::string> Alternatives(const std::string& word)
{
    std::vector<std::string> alternatives;
    std::istringstream in(word);
    for (std::string alternative; std::getline(in, alternative, '|');)
        alternatives.push_back(alternative);
    return alternatives;
}

// ".BR" for a line ".BR status ...", empty for a line of text.
std::string MacroName(const std::string& line)
{
    if (line.empty() || (line[0] != '.' && line[0] != '\''))
        return {};
    const size_t end = line.find_first_of(" \t", 1);
    return line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// A macro's arguments: separated by blanks, a double-quoted one may hold
// blanks, and "" inside it is a quote.
std::vector<std::string> MacroArguments(const std::string& line)
{
    std::vector<std::string> arguments;
    size_t at = line.find_first_of(" \t");
    while (at != std::string::npos && at < line.size())
    {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        std::string argument;
        if (line[at] == '"')
        {
            for (++at; at < line.size(); ++at)
            {
                if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"')
                    argument += line[++at];
                else if (line[at] == '"')
                    break;
                else
                    argument += line[at];
            }
            ++at;
        }
        else
        {
            const size_t end = line.find_first_of(" \t", at);
            argument = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::string Unescaped(std::string text)
{
    static const std::regex fontChange{R"(\\f(\[[^\]]*\]|\(..|.))"};
    text = std::regex_replace(text, fontChange, "");
    for (const auto& [escape, shown] : Escapes)
    {
        const std::string from = escape;
        const std::string to = shown;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// A line of text without its quotations: the page quotes the program's
// messages, which may name what the program does not have ("Unknown option:
// --verbose").
std::string WithoutQuotations(const std::string& line)
{
    static const std::regex quotation{R"("[^"]*")"};
    return std::regex_replace(line, quotation, "");
}

// Whether an entry's tag line documents the command with these words: "script
// start|stop" documents script, script start and script stop.
bool Documents(const ManEntry& entry, const std::vector<std::string>& path)
{
    const std::vector<std::string> words = Words(entry.tag);
    if (words.size() < path.size())
        return false;
    for (size_t i = 0; i < path.size(); ++i)
        if (!Contains(Alternatives(words[i]), path[i]))
            return false;
    return true;
}

const std::vector<ManEntry>& Section(const ManPage& page, const std::string& name)
{
    static const std::vector<ManEntry> none;
    const auto found = page.entries.find(name);
    return found == page.entries.end() ? none : found->second;
}

void FindMissingCommand(const CommandNode& node, const ManPage& page, std::vector<std::string>& problems)
{
    std::vector<const ManEntry*> entries;
    for (const ManEntry& entry : Section(page, "COMMANDS"))
        if (Documents(entry, Words(node.path)))
            entries.push_back(&entry);
    if (entries.empty())
        problems.push_back("the man page does not document `" + node.path + "` under COMMANDS");
    else
        for (const std::string& option : node.options)
            if (std::none_of(entries.begin(), entries.end(),
                             [&](const ManEntry* entry) { return Contains(LongOptionsIn(entry->tag), option); }))
                problems.push_back("the man page does not document `" + node.path + " " + option +
                                   "` (in the first line of its COMMANDS entry for `" + node.path + "`)");
    for (const CommandNode& sub : node.subcommands)
        FindMissingCommand(sub, page, problems);
}

// What the page should document and does not.
void FindMissing(const CommandTree& tree, const ManPage& page, std::vector<std::string>& problems)
{
    std::vector<std::string> documented;
    for (const ManEntry& entry : Section(page, "OPTIONS"))
        for (const std::string& option : LongOptionsIn(entry.tag))
            documented.push_back(option);
    for (const std::string& option : tree.globalOptions)
        if (!Contains(documented, option))
            problems.push_back("the man page does not document the global option `" + option + "` under OPTIONS");
    for (const CommandNode& command : tree.commands)
        FindMissingCommand(command, page, problems);
}

// The commands a COMMANDS entry documents, outermost first, following its
// tag's words while they name subcommands.
void FindSurplusCommand(const CommandTree& tree, const ManEntry& entry, std::vector<std::string>& problems)
{
    const std::vector<std::string> words = Words(entry.tag);
    if (words.empty())
        return;
    const CommandNode* command = FindCommand(tree.commands, words[0]);
    if (!command)
    {
        problems.push_back("the man page documents the command `" + words[0] +
                           "` under COMMANDS, which quorrelctl does not have");
        return;
    }
    std::vector<const CommandNode*> documented = {command};
    std::vector<const CommandNode*> level = {command};
    std::string name = words[0];
    for (size_t i = 1; i < words.size(); ++i)
    {
        const bool takesSubcommand =
            std::any_of(level.begin(), level.end(), [](const CommandNode* node) { return !node->subcommands.empty(); });
        // An option or an optional argument ends the words that select the command.
        if (!takesSubcommand || words[i][0] == '[' || words[i][0] == '-')
            break;
        std::vector<const CommandNode*> next;
        for (const std::string& alternative : Alternatives(words[i]))
        {
            const CommandNode* sub = nullptr;
            for (const CommandNode* node : level)
                if (const CommandNode* found = FindCommand(node->subcommands, alternative))
                    sub = found;
            if (sub)
                next.push_back(sub);
            else
                problems.push_back("the man page documents `" + name + " " + alternative +
                                   "` under COMMANDS, which quorrelctl does not have");
        }
        documented.insert(documented.end(), next.begin(), next.end());
        level = next;
        name += " " + words[i];
    }
    for (const std::string& option : LongOptionsIn(entry.tag))
        if (option != "--help" && !Contains(tree.globalOptions, option) &&
            std::none_of(documented.begin(), documented.end(),
                         [&](const CommandNode* node) { return Contains(node->options, option); }))
            problems.push_back("the man page documents `" + name + " " + option +
                               "` under COMMANDS, which quorrelctl does not have");
}

// What the page documents and the tool does not have.
void FindSurplus(const CommandTree& tree, const ManPage& page, std::vector<std::string>& problems)
{
    for (const ManEntry& entry : Section(page, "OPTIONS"))
        for (const std::string& option : LongOptionsIn(entry.tag))
            if (option != "--help" && !Contains(tree.globalOptions, option))
                problems.push_back("the man page documents the global option `" + option +
                                   "` under OPTIONS, which quorrelctl does not have");
    for (const ManEntry& entry : Section(page, "COMMANDS"))
        FindSurplusCommand(tree, entry, problems);
    const std::vector<std::string> known = AllOptions(tree);
    for (const std::string& option : page.mentionedOptions)
        if (!Contains(known, option))
            problems.push_back("the man page names `" + option + "`, which no command of quorrelctl has");
}
} // namespace

std::string PlainText(const std::string& troffLine)
{
    const std::string macro = MacroName(troffLine);
    if (macro.empty())
        return Unescaped(troffLine);
    const bool spaced = SpacedTextMacros.count(macro) > 0;
    if (!spaced && AlternatingFontMacros.count(macro) == 0)
        return {}; // a macro that shows no text of its own (.TP, .nf, ...)
    std::string text;
    for (const std::string& argument : MacroArguments(troffLine))
        text += (spaced && !text.empty() ? " " : "") + argument;
    return Unescaped(text);
}

ManPage ParseManPage(const std::string& troff)
{
    ManPage page;
    std::istringstream lines(troff);
    std::string section;
    bool inEntry = false;
    bool tagNext = false;
    for (std::string line; std::getline(lines, line);)
    {
        const std::string macro = MacroName(line);
        const std::string text = PlainText(line);
        for (const std::string& option : LongOptionsIn(macro.empty() ? PlainText(WithoutQuotations(line)) : text))
            page.mentionedOptions.insert(option);
        if (macro == "SH")
        {
            section = text;
            inEntry = false;
        }
        else if (macro == "TP")
        {
            page.entries[section].emplace_back();
            inEntry = true;
            tagNext = true;
        }
        else if (ParagraphMacros.count(macro) > 0)
            inEntry = false;
        else if (tagNext)
        {
            page.entries[section].back().tag = text;
            tagNext = false;
        }
        else if (inEntry && !text.empty())
        {
            std::string& body = page.entries[section].back().body;
            body += (body.empty() ? "" : " ") + text;
        }
        if (section == "EXAMPLES" && macro.empty() && !text.empty())
            page.examples.push_back(text);
    }
    for (const char* required : {"OPTIONS", "COMMANDS"})
        if (Section(page, required).empty())
            throw std::runtime_error(std::string("the man page has no entries under ") + required);
    return page;
}

std::vector<std::string> ManPageProblems(const CommandTree& tree, const ManPage& page)
{
    std::vector<std::string> problems;
    FindMissing(tree, page, problems);
    FindSurplus(tree, page, problems);
    return problems;
}
