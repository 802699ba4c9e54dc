#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CommandTree.h"

// One .TP paragraph of the man page: its tag line ("status [--watch
// [SECONDS] [--count N]]") and the text under it, as plain text.
struct ManEntry
{
    std::string tag;
    std::string body;
};

// The man page as read from its troff source.
struct ManPage
{
    std::map<std::string, std::vector<ManEntry>> entries; // by section name: "OPTIONS", "COMMANDS", ...
    std::vector<std::string> examples;                    // the lines of EXAMPLES, as plain text
    std::set<std::string> mentionedOptions;               // every --NAME in the text, quoted messages left out
};

// The text a line of troff shows: a font macro's arguments joined as it
// joins them, with the font changes left out and the escapes resolved
// ("\-\-watch" is "--watch").
std::string PlainText(const std::string& troffLine);

// Throws std::runtime_error when the page has no OPTIONS or COMMANDS section.
ManPage ParseManPage(const std::string& troff);

// Where the page and the command line disagree, one sentence each; empty
// when they agree. The examples are left to the command line's own parser.
std::vector<std::string> ManPageProblems(const CommandTree& tree, const ManPage& page);
