#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// One command of a command line as its parser defines it, read from the
// CLI::App tree so that the checks compare the documents with what the tool
// really accepts.
struct CommandNode
{
    std::string name;                     // "set"
    std::string path;                     // the words that select it: "script set"
    std::vector<std::string> options;     // its own long options ("--watch"), --help left out
    std::vector<CommandNode> subcommands; // in the order they were added
};

struct CommandTree
{
    std::vector<std::string> globalOptions; // the program's own long options, --help left out
    std::vector<CommandNode> commands;
};

CommandTree ReadCommandTree(const CLI::App& app);

// The command or subcommand of that name among nodes, or null.
const CommandNode* FindCommand(const std::vector<CommandNode>& nodes, const std::string& name);

// Every long option of the tool, --help included: what a document may name anywhere.
std::vector<std::string> AllOptions(const CommandTree& tree);
