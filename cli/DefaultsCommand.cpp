/*
 * Registers the defaults command, whose run needs --yes or a terminal, opens the session, asks,
 * and only then locks the memory and sends the reset.
 */
#include <memory>

#include "cli/CommandRegistry.h"
#include "cli/Confirmation.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "device/QuorrelProtocol.h"

namespace
{
void LoadDefaults(CommandContext& context, bool yes)
{
    if (!yes && !CanAsk())
        Fail(ExitStatus::Refused, DefaultsNeedYesText);
    DeviceSession& session = context.Session(MemoryUse::Changes); // no device: said before asking
    if (!yes && !AskYesNo(LoadDefaultsQuestion))
        Fail(ExitStatus::Refused, DefaultsCancelledText);
    // Taken after the answer, so that a prompt left waiting does not keep the memory locked.
    session.HoldMemory();
    session.Control(CtlFactoryDefaults);
    if (context.Out().Json())
        context.Out().Document({{"factory_defaults_loaded", true}});
    else
        context.Out().Line("Factory defaults loaded");
}
} // namespace

void AddDefaultsCommand(CLI::App& app, CommandRegistry& registry)
{
    // Shared with the run, which reads it once parsing has set it, after this function has
    // returned.
    auto yes = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand(
        "defaults", "Restore the device's factory parameters (the script is kept); asks first on a terminal");
    command->add_flag("--yes,-y", *yes, "Do not ask (needed when not run on a terminal)");
    registry.Add(command, [yes](CommandContext& context) { LoadDefaults(context, *yes); });
}
