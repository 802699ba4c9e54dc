#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/ProgressBar.h"
#include "cli/SettingsFileArgument.h"
#include "device/QuorrelProtocol.h"
#include "transfer/SettingsTransfer.h"

namespace
{
void Done(ResultOutput& out, const std::string& file, const std::string& status)
{
    if (out.Json())
        out.Document({{"file", file}, {"status", status}});
    else
        out.Line(status);
}

// The settings file's text to standard output and nothing else there: the
// status goes to standard error once the whole text got out, and a text that
// did not get out (a full disk, a closed output) fails the command.
void ExportToStandardOutput(CommandContext& context)
{
    DeviceSession& session = context.Session();
    session.HoldMemory();
    ProgressBar progress;
    std::string text;
    const ExportResult result = ExportSettingsText(session.Source(), session.LinkClock(), text, progress);
    progress.End();
    if (result.outcome != ExportOutcome::Done)
        Fail(ExitStatus::Failed, Explained(progress.Status(), result.problem));
    context.Out().Write(text);
    context.Out().Flush();
    std::fprintf(stderr, "%s\n", progress.Status().c_str());
}

void Export(CommandContext& context, const std::string& file)
{
    if (IsStandardStream(file))
    {
        ExportToStandardOutput(context);
        return;
    }
    if (file.empty())
        Fail(ExitStatus::Refused, Explained(ExportErrorText, EmptySettingsFileNameText));
    // Settings text in place of the simulated memory would leave nothing to simulate with.
    if (context.IsSimulatedMemoryFile(file))
        Fail(ExitStatus::Refused, Explained(ExportErrorText, file + " is the simulated memory file in use"));
    DeviceSession& session = context.Session();
    session.HoldMemory();
    ProgressBar progress;
    const ExportResult result = ExportSettings(session.Source(), session.LinkClock(), file, progress);
    progress.End();
    switch (result.outcome)
    {
    case ExportOutcome::Done:
        Done(context.Out(), file, progress.Status());
        return;
    case ExportOutcome::TargetRefused:
        Fail(ExitStatus::Refused, Explained(progress.Status(), result.problem));
    case ExportOutcome::Failed:
        Fail(ExitStatus::Failed, Explained(progress.Status(), result.problem));
    }
}

// After a failed import the device may hold part of the file: its
// parameters go back to the factory's, as the window does it. The message
// says so only when the device confirmed it.
[[noreturn]] void FallBackToFactoryDefaults(DeviceSession& session)
{
    bool loaded = false;
    try
    {
        if (LoadFactoryDefaults(session.Source()))
        {
            const std::optional<CommandReply> reply = session.AwaitControlReply(CtlFactoryDefaults);
            loaded = reply && reply->result == 0;
        }
    }
    catch (const CommandFailure&)
    {
        // the device went away meanwhile: not known to be loaded
    }
    Fail(ExitStatus::Failed, loaded ? FactoryDefaultsLoadedText : FallbackFailedText);
}

void Import(CommandContext& context, const std::string& file)
{
    // The whole file is read and checked before the device is even looked
    // for: a file that is not a complete settings file sends nothing.
    const SettingsFileContents contents = ReadSettingsArgument(file);
    DeviceSession& session = context.Session(MemoryUse::Changes);
    session.HoldMemory();
    // From the first erase until the run ends (the simulated memory saved,
    // the outcome said): a run ended half-way would leave the device half written.
    context.HoldSignals(ImportFinishingText);
    ProgressBar progress;
    const ImportResult result = ImportSettings(session.Source(), session.LinkClock(), contents, progress);
    progress.End();
    if (result.outcome == ImportOutcome::Done)
    {
        Done(context.Out(), file, progress.Status());
        return;
    }
    std::fprintf(stderr, "%s\n", Explained(ImportWriteErrorText, result.problem).c_str());
    FallBackToFactoryDefaults(session);
}
} // namespace

void AddTransferCommands(CLI::App& app, CommandRegistry& registry)
{
    auto exportFile = std::make_shared<std::string>(SettingsFileName);
    CLI::App* exportCommand =
        app.add_subcommand("export", "Copy the device's script and parameters to a settings file");
    exportCommand->add_option("FILE", *exportFile,
                              "The settings file (default settings.ini); an existing one is "
                              "replaced only when the copy is complete");
    exportCommand->footer("FILE - writes the settings file to standard output, and nothing else goes there.");
    registry.Add(exportCommand, [exportFile](CommandContext& context) { Export(context, *exportFile); });

    auto importFile = std::make_shared<std::string>(SettingsFileName);
    CLI::App* importCommand = app.add_subcommand(
        "import", "Write a settings file to the device; if writing fails, the factory parameters are restored");
    importCommand->add_option("FILE", *importFile, "The settings file (default settings.ini)");
    importCommand->footer("FILE - reads the settings file from standard input (all of it, before the device is "
                          "looked for).");
    registry.Add(importCommand, [importFile](CommandContext& context) { Import(context, *importFile); });
}
