/*
 * Sets the output voltage and, with --save, also stores it as a parameter. The typed text is
 * checked before the session is opened, and the parameter to save to is found before the voltage
 * is sent. The parameter is written only after the voltage has been set, and the result is
 * reported last, as text or JSON.
 */
#include <memory>
#include <optional>
#include <string>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/ParameterStore.h"
#include "device/QuorrelProtocol.h"
#include "model/ValueCodecs.h"

namespace
{
struct VoutOptions
{
    std::string volts;
    bool save = false;
};

void SetVout(CommandContext& context, const VoutOptions& options)
{
    const std::optional<double> volts = ReadEntryVolts(options.volts);
    if (!volts)
        Fail(ExitStatus::Refused, VoltageRangeText);
    // "Voltage n" is stored from the whole text, as typed; every n takes the
    // same texts, so "Voltage 0" checks it before the device is looked for.
    const std::optional<int> voltage0 = OutputVoltageParameter(0);
    // Without --save the text need not pass this second check, as nothing is stored from it.
    if (options.save && (!voltage0 || !ParameterAccepts(*voltage0, options.volts)))
        Fail(ExitStatus::Refused, InvalidValueText);

    DeviceSession& session = context.Session(options.save ? MemoryUse::Changes : MemoryUse::Reads);
    const uint8_t code = VoltsToOutputCode(*volts);
    std::optional<int> savedSlot;
    if (options.save)
    {
        const int voltageConfig = session.Status().voltageConfig; // the configuration in force
        savedSlot = OutputVoltageParameter(voltageConfig);
        // Failing here, ahead of Control, leaves the output voltage as it was when there is no
        // parameter to save to.
        if (!savedSlot)
            Fail(ExitStatus::Failed, UnknownParameterText + OutputVoltageName(voltageConfig));
    }
    session.Control(CtlSetOutputVoltage, code);
    const uint8_t codeByte[] = {code};
    // Formatted from the code that was sent, not from the typed text, so the user sees the voltage
    // the code stands for.
    const std::string shown = FormatValue(codeByte, 0, 1, ValueType::OutputVoltage, 0);

    std::string saved;
    if (savedSlot)
    {
        context.HoldSignals(WriteFinishingText); // an erased block must be written again
        saved = StoreParameterOnDevice(session, *savedSlot, options.volts);
    }

    ResultOutput& out = context.Out();
    if (out.Json())
    {
        out.Document({{"volts", OutputCodeToVolts(code)},
                      {"code", code},
                      {"saved", savedSlot ? ParameterJson(*savedSlot, saved) : nlohmann::json(nullptr)}});
        return;
    }
    out.Line("VOut set to " + shown + " V");
    if (savedSlot)
        out.Line(ParameterLine(*savedSlot, saved));
}
} // namespace

void AddVoutCommand(CLI::App& app, CommandRegistry& registry)
{
    // The parser writes into these options after this function has returned; the callback's copy
    // of the pointer keeps them alive until it runs.
    auto options = std::make_shared<VoutOptions>();
    CLI::App* command = app.add_subcommand("vout", "Set the output voltage, 5 to 25 V (until the next power cycle)");
    command
        ->add_option("VOLTS", options->volts, "The voltage; the number at the start of its first 8 characters counts")
        ->required();
    command->add_flag("--save", options->save,
                      "Also store it as the parameter \"Voltage n\" of the voltage configuration n in force");
    registry.Add(command, [options](CommandContext& context) { SetVout(context, *options); });
}
