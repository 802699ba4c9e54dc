#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CommandTree.h"

// The branch of the script's `case $command in` that completes one or more
// commands ("get|set)" completes both). Inside it, `[[ -z $sub ]]` tests
// that no second word is given yet and `[[ $sub == NAME ]]` that the second
// word is NAME; what a compgen -W list offers counts where it stands.
struct CompletionBranch
{
    std::vector<std::string> commands;
    std::set<std::string> options;    // offered outside any [[ $sub == NAME ]] test
    std::set<std::string> firstWords; // offered under [[ -z $sub ]]: subcommands, or the first argument's values
    // Offered under [[ $sub == NAME ]], by NAME, for each NAME tested.
    std::map<std::string, std::set<std::string>> subcommandOptions;
};

// The bash completion script as read from its text.
struct CompletionScript
{
    std::vector<std::string> commands; // the commands= list
    std::vector<std::string> options;  // the options= list, "--simulate=" read as "--simulate"
    std::vector<CompletionBranch> branches;
    std::set<std::string> mentionedOptions; // every --NAME anywhere in the script
};

// Throws std::runtime_error when the script is not laid out as expected
// (no commands= or options= list, no `case $command in`).
CompletionScript ParseCompletionScript(const std::string& text);

// Where the script and the command line disagree, one sentence each; empty
// when they agree.
std::vector<std::string> CompletionProblems(const CommandTree& tree, const CompletionScript& script);
