#include "mqtt/StatusChange.h"

#include <cmath>
#include <string_view>

namespace
{
// Fields of other kinds that count time as the durations do.
constexpr std::string_view CountingFields[] = {"power_switch_timer"};

bool Counts(const StatusField& field)
{
    if (field.kind == StatusFieldKind::Duration)
        return true;
    for (std::string_view key : CountingFields)
        if (key == field.key)
            return true;
    return false;
}

} // namespace

bool StatusChanged(const StatusReading& before, const StatusReading& now, double deadBandVolts)
{
    // A field read from the same bytes of the report reads the same: only
    // fields whose bytes differ are read (and formatted) at all, which on a
    // quiet supply is none but its timers.
    const ReportBytes differing = ReportBytes::Differing(before.report, now.report);
    for (const StatusField& field : StatusFieldTable())
    {
        if ((field.FromStatusReport() && !field.bytes.Shares(differing)) || Counts(field))
            continue;
        const StatusValue was = field.read(before);
        const StatusValue is = field.read(now);
        if (field.kind == StatusFieldKind::Volts && was.number && is.number)
        {
            if (std::fabs(*is.number - *was.number) > deadBandVolts)
                return true;
            continue;
        }
        if (was.text != is.text)
            return true;
    }
    return false;
}
