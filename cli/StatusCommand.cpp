#include "cli/StatusCommand.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "model/ReportDecoder.h"
#include "support/Diagnostics.h"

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

// What one printed report shows.
struct ShownStatus
{
    const StatusView& status;
    std::optional<int> regulatorSteps;
};

// One field of the printed status: its label in the text (the window's
// label; none when only the JSON document has it), its key in the JSON
// document (none when only the text has it), and its value in each.
struct StatusField
{
    const char* label;
    const char* key;
    std::string (*text)(const ShownStatus&);
    nlohmann::json (*value)(const ShownStatus&);
};

// The text's fields in the window's order; a JSON document lists its keys sorted.
const StatusField StatusFields[] = {
    {nullptr, "title", nullptr, [](const ShownStatus& s) -> nlohmann::json { return s.status.title; }},
    {nullptr, "firmware", nullptr,
     [](const ShownStatus& s) -> nlohmann::json { return FirmwareVersionText(s.status.firmwareByte); }},
    {nullptr, "mode_name", nullptr, [](const ShownStatus& s) -> nlohmann::json { return ModeName(s.status.mode); }},
    {"Voltage In:", "voltage_in", [](const ShownStatus& s) { return s.status.voltageIn; },
     [](const ShownStatus& s) -> nlohmann::json { return Volts(s.status.voltageIn); }},
    {"Ignition:", "ignition", [](const ShownStatus& s) { return s.status.ignition; },
     [](const ShownStatus& s) -> nlohmann::json { return Volts(s.status.ignition); }},
    {"Voltage Out:", "voltage_out", [](const ShownStatus& s) { return s.status.voltageOut; },
     [](const ShownStatus& s) -> nlohmann::json { return Volts(s.status.voltageOut); }},
    {"VOut ON:", "vout_on", [](const ShownStatus& s) -> std::string { return OnOff(s.status.voutOn); },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.voutOn; }},
    {"Aux V Out:", "aux_on", [](const ShownStatus& s) -> std::string { return OnOff(s.status.auxOn); },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.auxOn; }},
    {"Power Switch:", "power_switch_on",
     [](const ShownStatus& s) -> std::string { return OnOff(s.status.powerSwitchOn); },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.powerSwitchOn; }},
    {"Time cfg.:", "time_config", [](const ShownStatus& s) { return s.status.panel.timeConfig; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.timeConfig; }},
    {"Volt cfg.:", "voltage_config", [](const ShownStatus& s) { return s.status.panel.voltageConfig; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.voltageConfig; }},
    {"Mode:", "mode", [](const ShownStatus& s) { return s.status.panel.mode; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.mode; }},
    {"DCDC State:", "dcdc_state", [](const ShownStatus& s) { return s.status.panel.dcdcState; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.dcdcState; }},
    {"Output flags:", "output_flags", [](const ShownStatus& s) { return s.status.panel.outputFlags; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.outputFlags; }},
    {"Pin configuration:", "pin_configuration", [](const ShownStatus& s) { return s.status.panel.pinConfiguration; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.pinConfiguration; }},
    {"Voltage flags:", "voltage_flags", [](const ShownStatus& s) { return s.status.panel.voltageFlags; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.voltageFlags; }},
    {"Timer flags:", "timer_flags", [](const ShownStatus& s) { return s.status.panel.timerFlags; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.timerFlags; }},
    {"Script step number:", "script_step", [](const ShownStatus& s) { return s.status.panel.scriptStep; },
     [](const ShownStatus& s) -> nlohmann::json { return Integer(s.status.panel.scriptStep); }},
    {"Wait timer:", "wait_timer", [](const ShownStatus& s) { return s.status.panel.waitTimer; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.waitTimer; }},
    {"VOut timer:", "vout_timer", [](const ShownStatus& s) { return s.status.panel.voutTimer; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.voutTimer; }},
    {"VAux timer:", "vaux_timer", [](const ShownStatus& s) { return s.status.panel.vauxTimer; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.vauxTimer; }},
    {"Powerswitch timer:", "power_switch_timer", [](const ShownStatus& s) { return s.status.panel.powerSwitchTimer; },
     [](const ShownStatus& s) -> nlohmann::json { return Integer(s.status.panel.powerSwitchTimer); }},
    {"Off Delay timer:", "off_delay_timer", [](const ShownStatus& s) { return s.status.panel.offDelayTimer; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.offDelayTimer; }},
    {"Hard Off timer:", "hard_off_timer", [](const ShownStatus& s) { return s.status.panel.hardOffTimer; },
     [](const ShownStatus& s) -> nlohmann::json { return s.status.panel.hardOffTimer; }},
    {"Regulator steps:", "regulator_steps",
     [](const ShownStatus& s) {
         return s.regulatorSteps ? std::to_string(*s.regulatorSteps) : std::string(UndefinedText);
     },
     [](const ShownStatus& s) {
         return s.regulatorSteps ? nlohmann::json(*s.regulatorSteps) : nlohmann::json(nullptr);
     }},
};

// The present time of day in UTC, ISO 8601 to the second: "2026-12-12T22:47:01Z".
std::string TimeNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A value as one CSV field: text bare unless it holds a comma, a quote or a
// line end (then quoted, quotes doubled); null as nothing.
std::string CsvField(const nlohmann::json& value)
{
    if (value.is_null())
        return "";
    const std::string text = value.is_string() ? value.get<std::string>()
                                               : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void PrintCsv(ResultOutput& out, const ShownStatus& shown, bool header)
{
    if (header)
    {
        std::string line = "time";
        for (const StatusField& field : StatusFields)
            if (field.key != nullptr)
                line += std::string(",") + field.key;
        out.Line(line);
    }
    std::string line = TimeNow();
    for (const StatusField& field : StatusFields)
        if (field.key != nullptr)
            line += "," + CsvField(field.value(shown));
    out.Line(line);
    out.Flush();
}

void Print(ResultOutput& out, const StatusView& status, std::optional<int> regulatorSteps, bool separate,
           StatusLayout layout)
{
    const ShownStatus shown{status, regulatorSteps};
    if (layout == StatusLayout::Csv)
    {
        PrintCsv(out, shown, !separate);
        return;
    }
    if (out.Json())
    {
        nlohmann::json document = nlohmann::json::object();
        document["time"] = TimeNow();
        for (const StatusField& field : StatusFields)
            if (field.key != nullptr)
                document[field.key] = field.value(shown);
        out.Document(document);
        return;
    }
    if (separate)
        out.Line("");
    out.Line(status.title);
    for (const StatusField& field : StatusFields)
    {
        if (field.label == nullptr)
            continue;
        std::string line = field.label;
        line.resize(21, ' ');
        out.Line(line + field.text(shown));
    }
    out.Flush();
}

// What a watch tells besides the reports: the device went, or came back.
enum class WatchEvent
{
    Disconnected,
    Connected,
};

// An event's line in the text (the window's title for the same moment) and
// its name in the JSON event object.
struct WatchEventText
{
    const char* line;
    const char* name;
};

const WatchEventText WatchEventTexts[] = {
    {DisconnectedTitle, "disconnected"},
    {ConnectedTitle, "connected"},
};

// A watch's output: reports, and events between them. In the text a blank
// line goes before every report but the first and before a run of events; a
// JSON event is an object of its own, {"event": ..., "time": ...}; CSV has
// rows only, under the one header of the first report.
class WatchOutput
{
public:
    WatchOutput(ResultOutput& out, StatusLayout layout) : m_out(out), m_layout(layout) {}

    bool Started() const { return m_started; }

    void Report(const StatusView& status, std::optional<int> regulatorSteps)
    {
        Print(m_out, status, regulatorSteps, m_printed, m_layout);
        m_started = m_printed = m_afterReport = true;
    }

    void Event(WatchEvent event)
    {
        m_started = true;
        if (m_layout == StatusLayout::Csv)
            return;
        const WatchEventText& text = WatchEventTexts[static_cast<int>(event)];
        if (m_out.Json())
        {
            m_out.Document({{"event", text.name}, {"time", TimeNow()}});
        }
        else
        {
            if (m_afterReport)
                m_out.Line("");
            m_out.Line(text.line);
            m_out.Flush();
        }
        m_printed = true;
        m_afterReport = false;
    }

private:
    ResultOutput& m_out;
    StatusLayout m_layout;
    bool m_started = false;     // a report or an event came: the next look waits its pause
    bool m_printed = false;     // something is printed (CSV: the header is)
    bool m_afterReport = false; // the last thing printed was a report
};

// A status report as the watch received it.
struct ReceivedStatus
{
    StatusView status;
    std::optional<int> regulatorSteps;
};

// The next status report, or nullopt when the device has gone meanwhile.
// Any other failure ends the watch.
std::optional<ReceivedStatus> Receive(DeviceSession& session)
{
    try
    {
        StatusView status = session.RequestStatus();
        const std::optional<int> regulatorSteps = session.RegulatorSteps();
        return ReceivedStatus{std::move(status), regulatorSteps};
    }
    catch (const CommandFailure&)
    {
        if (session.DeviceGone())
            return std::nullopt;
        throw;
    }
}

// Looks for the device again after it went. nullopt when it is connected
// again; otherwise why not: empty while there is none, or the reason the one
// there cannot be opened. Discovery's diagnostics stay quiet: a watch looks
// again and again, and tells a refusal itself, once.
std::optional<std::string> LookAgain(DeviceSession& session)
{
    const QuietDiagnostics quiet;
    try
    {
        session.Reconnect();
        return std::nullopt;
    }
    catch (const CommandFailure& failure)
    {
        if (failure.Status() == ExitStatus::NoDevice)
            return std::string();
        return std::string(failure.what());
    }
}

struct StatusOptions
{
    std::string watchSeconds = "1";
    std::string count;
    bool csv = false;
};

constexpr double LongestWatchSeconds = 86400;
// While the device is away a watch looks for it again at its interval, but
// never more often than this: a watch with no pause ("--watch 0") would
// otherwise walk the bus without rest.
constexpr uint32_t LeastLookAgainMs = 250;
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

void ShowStatus(DeviceSession& session, ResultOutput& out, StatusLayout layout)
{
    const StatusView status = session.RequestStatus();
    Print(out, status, session.RegulatorSteps(), false, layout);
}

void WatchStatus(DeviceSession& session, ResultOutput& out, Clock& pause, uint32_t intervalMs, int count,
                 StatusLayout layout, std::FILE* problems)
{
    WatchOutput shown(out, layout);
    bool connected = true;
    std::string refusalTold; // what the device's return was last refused with; told once
    for (int received = 0; count == 0 || received < count;)
    {
        if (shown.Started())
        {
            const uint32_t pauseMs = connected ? intervalMs : std::max(intervalMs, LeastLookAgainMs);
            if (pauseMs > 0)
                pause.SleepMs(pauseMs);
        }
        if (!connected)
        {
            const std::optional<std::string> refusal = LookAgain(session);
            if (refusal)
            {
                if (!refusal->empty() && *refusal != refusalTold)
                {
                    std::fprintf(problems, "%s\n", refusal->c_str());
                    std::fflush(problems);
                }
                refusalTold = *refusal;
                continue;
            }
            connected = true;
            refusalTold.clear();
            shown.Event(WatchEvent::Connected);
        }
        const std::optional<ReceivedStatus> status = Receive(session);
        if (!status)
        {
            connected = false;
            shown.Event(WatchEvent::Disconnected);
            continue;
        }
        shown.Report(status->status, status->regulatorSteps);
        ++received;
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
    status->add_flag("--csv", options->csv,
                     "Comma-separated values: a header line, then one line per report, the time (UTC, ISO 8601) "
                     "first");
    registry.Add(status, [options, watch](CommandContext& context) {
        const StatusLayout layout = options->csv ? StatusLayout::Csv : StatusLayout::Plain;
        if (layout == StatusLayout::Csv && context.Out().Json())
            Fail(ExitStatus::Refused, "--csv and --json cannot be given together");
        if (watch->count() == 0)
        {
            ShowStatus(context.Session(), context.Out(), layout);
            return;
        }
        const std::optional<double> seconds = ReadWatchSeconds(options->watchSeconds);
        if (!seconds)
            Fail(ExitStatus::Refused, "--watch: " + WatchSecondsProblem(options->watchSeconds));
        const int count = options->count.empty() ? 0 : ReadCount(options->count).value_or(0); // checked while parsing
        const auto intervalMs = static_cast<uint32_t>(std::lround(*seconds * 1000));
        WatchStatus(context.Session(), context.Out(), context.GetClock(), intervalMs, count, layout, stderr);
    });
}
