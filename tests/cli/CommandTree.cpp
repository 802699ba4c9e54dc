/*
 * Copies the commands and long options a CLI11 parser defines into plain structs, which need the
 * parser no longer. ReadCommandTree takes the global options from the app itself and descends
 * through its subcommands, building each path from the parent's. FindCommand searches one level of
 * the result, while AllOptions flattens all levels into one list.
 */
#include "tests/cli/CommandTree.h"

#include <algorithm>

namespace
{
constexpr const char* HelpOption = "--help";

// The long names of the options of app, positionals (which have none) and
// the help flag (which every command has) left out.
std::vector<std::string> LongOptions(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options())
    {
        if (option == app.get_help_ptr())
            continue;
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
    }
    return names;
}

std::vector<CommandNode> Subcommands(const CLI::App& app, const std::string& parentPath)
{
    std::vector<CommandNode> nodes;
    // get_subcommands() without a filter gives only the parsed ones.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    {
        CommandNode node;
        node.name = sub->get_name();
        // At the top parentPath is empty, giving "script"; one level down "script" and "set" give
        // "script set".
        node.path = parentPath.empty() ? node.name : parentPath + " " + node.name;
        node.options = LongOptions(*sub);
        node.subcommands = Subcommands(*sub, node.path);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void CollectOptions(const std::vector<CommandNode>& nodes, std::vector<std::string>& options)
{
    for (const CommandNode& node : nodes)
    {
        options.insert(options.end(), node.options.begin(), node.options.end());
        CollectOptions(node.subcommands, options);
    }
}
} // namespace

CommandTree ReadCommandTree(const CLI::App& app)
{
    return {LongOptions(app), Subcommands(app, "")};
}

const CommandNode* FindCommand(const std::vector<CommandNode>& nodes, const std::string& name)
{
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const CommandNode& node) { return node.name == name; });
    // The pointer leads into nodes and is valid only as long as that vector is unchanged.
    return found == nodes.end() ? nullptr : &*found;
}

std::vector<std::string> AllOptions(const CommandTree& tree)
{
    std::vector<std::string> options = tree.globalOptions;
    // LongOptions dropped the help flag, so it is put back once here; names that several commands
    // share stay repeated.
    options.push_back(HelpOption);
    CollectOptions(tree.commands, options);
    return options;
}
