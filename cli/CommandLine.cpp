#include "cli/CommandLine.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CommandContext.h"
#include "cli/CommandRegistry.h"
#include "cli/EchoedArguments.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/ResultOutput.h"
#include "cli/StandardStreams.h"
#include "support/Diagnostics.h"

namespace
{
constexpr const char* Description =
    "quorrelctl - programmer for the Quorrel vehicle power supply: status, outputs, output voltage, "
    "parameters, script, sleep, and the settings file.";

constexpr const char* Footer =
    "Exit status: 0 done; 1 the device or the operation failed; 2 bad usage or refused "
    "input (nothing sent); 3 no device found; 4 diff only: the device and the settings file differ.\n"
    "Run 'quorrelctl COMMAND --help' for a command's options.";

void Report(const EchoedArguments& echoes, const std::string& message)
{
    std::fprintf(stderr, "%s\n", echoes.Shown(message).c_str());
    std::fflush(stderr);
}

// CLI11 says only that a command is required when the word given is none it
// knows; the user is better served by hearing which word that was.
std::string UsageMessage(const CLI::App& app, const CLI::Error& error)
{
    if (std::string(error.what()) != CLI::RequiredError::Subcommand(1).what())
        return error.what();
    std::string commands; // the commands given, as far as they were known
    const CLI::App* level = &app;
    for (bool deeper = true; deeper;)
    {
        deeper = false;
        for (const CLI::App* sub : level->get_subcommands())
        {
            if (sub->parsed())
            {
                commands += sub->get_name() + " ";
                level = sub;
                deeper = true;
                break;
            }
        }
    }
    const std::vector<std::string> leftover = app.remaining(true);
    if (leftover.empty())
        return commands.empty() ? "A command is required"
                                : "A command is required after " + commands.substr(0, commands.size() - 1);
    if (leftover.front().rfind('-', 0) == 0)
        return "Unknown option: " + leftover.front();
    return "Unknown command: " + commands + leftover.front();
}

// An empty path names no device: a script whose variable came out empty
// must not end up talking to whichever power supply happens to come first.
// (No description: the help already calls the value PATH.)
const CLI::Validator DevicePathCheck(
    [](const std::string& path) { return path.empty() ? std::string(EmptyDevicePathText) : std::string(); }, "");
} // namespace

void BuildCommandLine(CLI::App& app, GlobalOptions& options, CommandRegistry& registry)
{
    app.name("quorrelctl");
    app.description(Description);
    app.footer(Footer);
    app.set_version_flag("--version", "quorrelctl " QUORREL_VERSION);
    app.require_subcommand(1);
    app.fallthrough(); // the options below may also follow the command

    app.add_option("--simulate", options.simulatedMemoryFile,
                   "Use the embedded simulated power supply instead of the HID bus; with =FILE its memory "
                   "is kept in FILE between runs (created with the factory contents when missing)")
        ->expected(0, 1)
        ->type_name("[=FILE]");
    app.add_option("--device", options.devicePath,
                   "The power supply at this device path (as 'list' shows it) instead of the first one found")
        ->type_name("PATH")
        ->check(DevicePathCheck);
    app.add_flag("--json", options.json, "Print each result as one JSON document on a line of its own");

    AddListCommand(app, registry);
    AddStatusCommand(app, registry);
    AddOutputCommand(app, registry);
    AddVoutCommand(app, registry);
    AddStepCommand(app, registry);
    AddParameterCommands(app, registry);
    AddDefaultsCommand(app, registry);
    AddScriptCommands(app, registry);
    AddSleepCommand(app, registry);
    AddTransferCommands(app, registry);
    AddDiffCommand(app, registry);
}

int RunCommandLine(int argc, char** argv)
{
    return RunCommandLine(argc, argv, Clock::System());
}

int RunCommandLine(int argc, char** argv, Clock& clock)
{
    ReserveClosedStandardStreams();
    CLI::App app;
    GlobalOptions options;
    CommandRegistry registry;

    // Set before the commands are added, so that each of them inherits it.
    const EchoedArguments echoes(argc, argv);
    app.failure_message([&app, &echoes](const CLI::App*, const CLI::Error& error) {
        return echoes.Shown(UsageMessage(app, error)) + "\nRun with --help for more information.\n";
    });

    BuildCommandLine(app, options, registry);
    CLI::Option* simulate = app.get_option("--simulate");

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // Help and version go to standard output with status 0; every usage
        // error to standard error with status 2.
        if (app.exit(error) != 0)
            return static_cast<int>(ExitStatus::Refused);
        if (!std::cout.flush())
        {
            Report(echoes, ResultsNotWrittenText);
            return static_cast<int>(ExitStatus::Failed);
        }
        return static_cast<int>(ExitStatus::Done);
    }
    options.simulate = simulate->count() > 0;
    const CommandRun* run = registry.Selected();
    if (run == nullptr)
    {
        std::fputs(app.help().c_str(), stderr);
        return static_cast<int>(ExitStatus::Refused);
    }

    // Standard output carries the results alone: the link's diagnostics (what
    // discovery found or could not open) go to standard error.
    SetDiagnosticsStream(stderr);
    ResultOutput out(stdout, options.json);
    ExitStatus status = ExitStatus::Done;
    CommandContext context(options, out, clock);
    try
    {
        (*run)(context);
        status = context.Outcome();
    }
    catch (const CommandFailure& failure)
    {
        Report(echoes, failure.what());
        status = failure.Status();
    }
    catch (const std::exception& error)
    {
        Report(echoes, error.what());
        status = ExitStatus::Failed;
    }
    // A run that failed half-way may still have changed the device: the
    // simulated memory is kept whatever the outcome. The results must all
    // have reached standard output for the run to count as done: a caller
    // reading them from a full disk would otherwise take nothing for an answer.
    const auto finish = [&](const auto& step) {
        try
        {
            step();
        }
        catch (const CommandFailure& failure)
        {
            Report(echoes, failure.what());
            // A run that got to its end fails here all the same: results not
            // written are no answer, not even "they differ".
            if (status == ExitStatus::Done || status == ExitStatus::Differs)
                status = failure.Status();
        }
    };
    finish([&] { context.Finish(); });
    finish([&] { out.Flush(); });
    // Everything is said and kept: a signal held back meanwhile ends the run now.
    std::fflush(stderr);
    const int interruption = context.ReleaseSignals();
    if (interruption != 0)
        return 128 + interruption; // the program's own handler let it go on: the status still says so
    return static_cast<int>(status);
}
