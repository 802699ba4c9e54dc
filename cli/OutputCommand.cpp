/*
 * Sends an on or off command for one output and, once that has returned without failing, prints
 * the output and the state asked for. The options object is shared with the callback, which runs
 * after AddOutputCommand has returned. IsMember admits just the names FindOutputByName finds,
 * which is why its result can be dereferenced.
 */
#include <memory>
#include <string>

#include "cli/CommandRegistry.h"
#include "cli/OutputSwitch.h"

namespace
{
struct OutputOptions
{
    std::string output;
    std::string state;
};
} // namespace

void AddOutputCommand(CLI::App& app, CommandRegistry& registry)
{
    auto options = std::make_shared<OutputOptions>();
    CLI::App* command =
        app.add_subcommand("output", "Switch one output: aux (Aux V Out), psw (Power Switch), vout (VOut ON)");
    command->add_option("OUTPUT", options->output, "aux, psw or vout")
        ->required()
        ->check(CLI::IsMember({"aux", "psw", "vout"}));
    command->add_option("STATE", options->state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    registry.Add(command, [options](CommandContext& context) {
        const bool on = options->state == "on";
        SwitchOutput(context.Session(), *FindOutputByName(options->output), on);
        if (context.Out().Json())
            context.Out().Document({{"output", options->output}, {"on", on}});
        else
            context.Out().Line(options->output + " " + options->state);
    });
}
