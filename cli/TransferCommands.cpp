#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/ProgressBar.h"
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

// A status text followed by what it does not say: the reason.
std::string Explained(const std::string& status, const std::string& problem)
{
    return problem.empty() ? status : status + "\n" + problem;
}

void Export(CommandContext& context, const std::string& file)
{
    if (file.empty())
        Fail(ExitStatus::Refused, Explained(ExportErrorText, "The settings file name is empty"));
    DeviceSession& session = context.Session();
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
    const SettingsFileContents contents = ReadSettingsFile(file, OpeningTrace::Quiet); // the message names the file
    if (contents.verdict == SettingsFileContents::Verdict::NotFound)
        Fail(ExitStatus::Refused, Explained(ImportFileNotFoundText, contents.problem));
    if (contents.verdict == SettingsFileContents::Verdict::Refused)
        Fail(ExitStatus::Refused, Explained(ImportFileErrorText, contents.problem + "\n" + NothingWrittenText));
    DeviceSession& session = context.Session();
    ProgressBar progress;
    const ImportResult result = ImportSettings(session.Source(), session.LinkClock(), contents, progress);
    progress.End();
    if (result.outcome == ImportOutcome::Done)
    {
        Done(context.Out(), file, progress.Status());
        return;
    }
    std::fprintf(stderr, "%s\n", ImportWriteErrorText);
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
    registry.Add(exportCommand, [exportFile](CommandContext& context) { Export(context, *exportFile); });

    auto importFile = std::make_shared<std::string>(SettingsFileName);
    CLI::App* importCommand = app.add_subcommand(
        "import", "Write a settings file to the device; if writing fails, the factory parameters are restored");
    importCommand->add_option("FILE", *importFile, "The settings file (default settings.ini)");
    registry.Add(importCommand, [importFile](CommandContext& context) { Import(context, *importFile); });
}
