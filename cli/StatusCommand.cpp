#include "cli/StatusCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"

namespace
{
// "%.2f" texts as JSON numbers; the decimal point is always '.'.
double Volts(const std::string& text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

int Integer(const std::string& text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

void Print(ResultOutput& out, const StatusView& status, std::optional<int> regulatorSteps, bool separate)
{
    const StatusPanelTexts& panel = status.panel;
    if (out.Json())
    {
        out.Document({
            {"title", status.title},
            {"firmware", FirmwareVersionText(status.firmwareByte)},
            {"mode", status.mode},
            {"mode_name", ModeName(status.mode)},
            {"time_config", status.timeConfig},
            {"voltage_config", status.voltageConfig},
            {"voltage_in", Volts(status.voltageIn)},
            {"ignition", Volts(status.ignition)},
            {"voltage_out", Volts(status.voltageOut)},
            {"vout_on", status.voutOn},
            {"aux_on", status.auxOn},
            {"power_switch_on", status.powerSwitchOn},
            {"dcdc_state", panel.dcdcState},
            {"output_flags", panel.outputFlags},
            {"pin_configuration", panel.pinConfiguration},
            {"voltage_flags", panel.voltageFlags},
            {"timer_flags", panel.timerFlags},
            {"script_step", Integer(panel.scriptStep)},
            {"wait_timer", panel.waitTimer},
            {"vout_timer", panel.voutTimer},
            {"vaux_timer", panel.vauxTimer},
            {"power_switch_timer", Integer(panel.powerSwitchTimer)},
            {"off_delay_timer", panel.offDelayTimer},
            {"hard_off_timer", panel.hardOffTimer},
            {"regulator_steps", regulatorSteps ? nlohmann::json(*regulatorSteps) : nlohmann::json(nullptr)},
        });
        return;
    }
    // The window's labels, in the window's order.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"Voltage In:", status.voltageIn},
        {"Ignition:", status.ignition},
        {"Voltage Out:", status.voltageOut},
        {"VOut ON:", OnOff(status.voutOn)},
        {"Aux V Out:", OnOff(status.auxOn)},
        {"Power Switch:", OnOff(status.powerSwitchOn)},
        {"Time cfg.:", panel.timeConfig},
        {"Volt cfg.:", panel.voltageConfig},
        {"Mode:", panel.mode},
        {"DCDC State:", panel.dcdcState},
        {"Output flags:", panel.outputFlags},
        {"Pin configuration:", panel.pinConfiguration},
        {"Voltage flags:", panel.voltageFlags},
        {"Timer flags:", panel.timerFlags},
        {"Script step number:", panel.scriptStep},
        {"Wait timer:", panel.waitTimer},
        {"VOut timer:", panel.voutTimer},
        {"VAux timer:", panel.vauxTimer},
        {"Powerswitch timer:", panel.powerSwitchTimer},
        {"Off Delay timer:", panel.offDelayTimer},
        {"Hard Off timer:", panel.hardOffTimer},
        {"Regulator steps:", regulatorSteps ? std::to_string(*regulatorSteps) : UndefinedText},
    };
    if (separate)
        out.Line("");
    out.Line(status.title);
    for (const auto& [label, value] : lines)
    {
        std::string line = label;
        line.resize(21, ' ');
        out.Line(line + value);
    }
    out.Flush();
}

struct StatusOptions
{
    std::string watchSeconds = "1";
    std::string count;
};

constexpr double LongestWatchSeconds = 86400;
constexpr int MostReports = std::numeric_limits<int>::max();

// --watch takes plain decimal notation only (digits with at most one point:
// 1, 0.5, .25, 2.): what a person writes for seconds. No sign, exponent,
// hexadecimal, inf or nan, none of which the number readers of the C library
// would refuse, and no empty text, which CLI11 would take for 0.
std::optional<double> ReadWatchSeconds(const std::string& text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool plain = std::count(text.begin(), text.end(), '.') <= 1 &&
                       std::all_of(text.begin(), text.end(), [&](char c) { return isDigit(c) || c == '.'; }) &&
                       std::any_of(text.begin(), text.end(), isDigit);
    if (!plain)
        return std::nullopt;
    double seconds = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || seconds > LongestWatchSeconds)
        return std::nullopt;
    return seconds;
}

// --count: a whole number of reports, at least one.
std::optional<int> ReadCount(const std::string& text)
{
    int count = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9') || result.ec != std::errc() ||
        result.ptr != text.data() + text.size() || count < 1)
        return std::nullopt;
    return count;
}

std::string WatchSecondsProblem(const std::string& text)
{
    if (ReadWatchSeconds(text))
        return {};
    return "Value " + (text.empty() ? std::string("\"\"") : text) +
           " is not a number of seconds from 0 to 86400 (plain decimal)";
}

// CLI11 names the option in front of the message. It checks no empty value,
// so the command checks the text again before it starts.
const CLI::Validator WatchSecondsCheck(WatchSecondsProblem, "SECONDS");

const CLI::Validator CountCheck(
    [](const std::string& text) {
        return ReadCount(text) ? std::string()
                               : "Value " + text + " is not a whole number from 1 to " + std::to_string(MostReports);
    },
    "N");
} // namespace

void ShowStatus(DeviceSession& session, ResultOutput& out)
{
    const StatusView status = session.RequestStatus();
    Print(out, status, session.RegulatorSteps(), false);
}

void WatchStatus(DeviceSession& session, ResultOutput& out, Clock& pause, uint32_t intervalMs, int count)
{
    for (int shown = 0; count == 0 || shown < count; ++shown)
    {
        if (shown > 0 && intervalMs > 0)
            pause.SleepMs(intervalMs);
        const StatusView status = session.RequestStatus();
        Print(out, status, session.RegulatorSteps(), shown > 0);
    }
}

void AddStatusCommand(CLI::App& app, CommandRegistry& registry)
{
    auto options = std::make_shared<StatusOptions>();
    CLI::App* status = app.add_subcommand(
        "status", "The device's status as the status panel shows it (and the regulator steps above firmware 1.2)");
    CLI::Option* watch =
        status
            ->add_option("--watch", options->watchSeconds,
                         "Repeat every SECONDS (default 1; 0: one after another; up to 86400, plain decimal "
                         "like 2 or 0.5) until stopped")
            ->expected(0, 1)
            ->default_str("1")
            ->type_name("[SECONDS]")
            ->check(WatchSecondsCheck);
    status->add_option("--count", options->count, "With --watch: stop after N reports")
        ->needs(watch)
        ->type_name("N")
        ->check(CountCheck);
    registry.Add(status, [options, watch](CommandContext& context) {
        if (watch->count() == 0)
        {
            ShowStatus(context.Session(), context.Out());
            return;
        }
        const std::optional<double> seconds = ReadWatchSeconds(options->watchSeconds);
        if (!seconds)
            Fail(ExitStatus::Refused, "--watch: " + WatchSecondsProblem(options->watchSeconds));
        const int count = options->count.empty() ? 0 : ReadCount(options->count).value_or(0); // checked while parsing
        const auto intervalMs = static_cast<uint32_t>(std::lround(*seconds * 1000));
        WatchStatus(context.Session(), context.Out(), context.GetClock(), intervalMs, count);
    });
}
