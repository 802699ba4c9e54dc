#include "cli/StatusCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/StatusDocument.h"
#include "model/ReportDecoder.h"
#include "model/StatusFieldTable.h"
#include "support/Diagnostics.h"

namespace
{
// A field's line in the text starts with the window's label for it; the
// caption of a button that shows it gets a colon as well.
std::string TextLabel(const StatusField& field)
{
    std::string label = field.label;
    if (label.back() != ':')
        label += ':';
    return label;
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

void PrintCsv(ResultOutput& out, const StatusReading& reading, bool header)
{
    if (header)
    {
        std::string line = "time";
        for (const StatusField& field : StatusFieldTable())
            line += std::string(",") + field.csvColumn;
        out.Line(line);
    }
    std::string line = UtcTimeNow();
    for (const StatusField& field : StatusFieldTable())
        line += "," + CsvField(StatusJsonValue(field, field.read(reading)));
    out.Line(line);
    out.Flush();
}

// Every field of the table: in the text the title line, then a line for each
// field the window labels, in the table's order; a JSON document has every
// key (sorted) and a CSV row every column.
void Print(ResultOutput& out, const StatusReading& reading, bool separate, StatusLayout layout)
{
    if (layout == StatusLayout::Csv)
    {
        PrintCsv(out, reading, !separate);
        return;
    }
    if (out.Json())
    {
        out.Document(StatusDocument(reading, UtcTimeNow()));
        return;
    }
    if (separate)
        out.Line("");
    out.Line(ReadStatusField("title", reading).text);
    for (const StatusField& field : StatusFieldTable())
    {
        if (*field.label == '\0')
            continue;
        std::string line = TextLabel(field);
        line.resize(21, ' ');
        out.Line(line + field.read(reading).text);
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

    void Report(const StatusReading& reading)
    {
        Print(m_out, reading, m_printed, m_layout);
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
            m_out.Document({{"event", text.name}, {"time", UtcTimeNow()}});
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

// The next status report, or nullopt when the device has gone meanwhile.
// Any other failure ends the watch.
std::optional<StatusReading> Receive(DeviceSession& session)
{
    try
    {
        return ReadStatusFields(session);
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
    Print(out, ReadStatusFields(session), false, layout);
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
        const std::optional<StatusReading> reading = Receive(session);
        if (!reading)
        {
            connected = false;
            shown.Event(WatchEvent::Disconnected);
            continue;
        }
        shown.Report(*reading);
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
