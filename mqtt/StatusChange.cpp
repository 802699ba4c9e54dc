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

// A field read from the same bytes of the report reads the same: only
// fields whose bytes differ are read (and formatted) at all, which on a quiet
// supply is none but its timers.
bool SameBytes(const StatusField& field, const StatusReading& before, const StatusReading& now)
{
    if (!field.FromStatusReport() || before.report.Length() != now.report.Length())
        return false;
    for (int byte = 0; byte < now.report.Length(); ++byte)
        if (field.bytes.Has(byte) && before.report.At(byte) != now.report.At(byte))
            return false;
    return true;
}
} // namespace

bool StatusChanged(const StatusReading& before, const StatusReading& now, double deadBandVolts)
{
    for (const StatusField& field : StatusFieldTable())
    {
        if (SameBytes(field, before, now) || Counts(field))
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
