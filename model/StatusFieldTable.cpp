#include "model/StatusFieldTable.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "model/ReportDecoder.h"
#include "model/ValueCodecs.h"

namespace
{
StatusValue Text(std::string text)
{
    return {std::move(text), std::nullopt};
}

StatusValue Number(int value)
{
    return {std::to_string(value), value};
}

// As the status panel shows the mode: two digits.
// (Formatted by hand: a monitor that reads it once a second finds printf's
// large code cold in the cache every time.)
StatusValue TwoDigits(int value)
{
    std::string text = std::to_string(value);
    if (text.size() < 2)
        text.insert(0, 1, '0');
    return {std::move(text), value};
}

// The number is the one the text shows, rounded as it is, so that every
// reader of the status gets the same volts.
StatusValue Volts(float volts)
{
    StatusValue value{FormatDecimal(volts), std::nullopt};
    double shown = 0;
    std::from_chars(value.text.data(), value.text.data() + value.text.size(), shown);
    value.number = shown;
    return value;
}

StatusValue Duration(uint16_t seconds)
{
    return {FormatDuration(seconds), seconds == NeverValue ? std::nullopt : std::optional<double>(seconds)};
}

StatusValue Flags(uint8_t byte)
{
    return {FormatFlags(byte), byte};
}

StatusValue OnOff(bool on)
{
    return {on ? "on" : "off", on ? 1 : 0};
}

StatusValue Hex(uint8_t byte)
{
    constexpr char Digits[] = "0123456789abcdef";
    return Text(std::string{Digits[byte >> 4], Digits[byte & 0x0F]});
}

// Byte 1 holds the configurations and the mode: time configuration in bits
// 7-5, voltage configuration in bits 4-2, mode in bits 1-0.
int TimeConfig(const StatusReading& r)
{
    return r.Byte(1) >> 5;
}

int VoltageConfig(const StatusReading& r)
{
    return (r.Byte(1) >> 2) & 7;
}

int Mode(const StatusReading& r)
{
    return r.Byte(1) & 3;
}

// Byte 6: an output is on while its bit is set.
constexpr uint8_t PowerSwitchBit = 0x04;
constexpr uint8_t VOutBit = 0x08;
constexpr uint8_t AuxBit = 0x10;

using K = StatusFieldKind;
using R = const StatusReading&;

// One row per field, in the order quorrelctl lists them; the first three
// are shown by the window in its title, under no label of their own.
// clang-format off
const StatusField Table[] = {
    // key, CSV column, label, kind, unit, report bytes, read
    {"title", "title", "", K::Text, "", {1, 23}, [](R r) { return Text(StatusTitle(r.Byte(23), Mode(r))); }},
    {"firmware", "firmware", "", K::Text, "", {23}, [](R r) { return Text(FirmwareVersionText(r.Byte(23))); }},
    {"mode_name", "mode_name", "", K::Text, "", {1}, [](R r) { return Text(ModeName(Mode(r))); }},
    {"voltage_in", "voltage_in", "Voltage In:", K::Volts, "V", {3}, [](R r) { return Volts(InputVolts(r.Byte(3))); }},
    {"ignition", "ignition", "Ignition:", K::Volts, "V", {4}, [](R r) { return Volts(InputVolts(r.Byte(4))); }},
    {"voltage_out", "voltage_out", "Voltage Out:", K::Volts, "V", {5}, [](R r) { return Volts(OutputVolts(r.Byte(5))); }},
    {"vout_on", "vout_on", "VOut ON", K::OnOff, "", {6}, [](R r) { return OnOff((r.Byte(6) & VOutBit) != 0); }},
    {"aux_on", "aux_on", "Aux V Out", K::OnOff, "", {6}, [](R r) { return OnOff((r.Byte(6) & AuxBit) != 0); }},
    {"power_switch_on", "power_switch_on", "Power Switch", K::OnOff, "", {6}, [](R r) { return OnOff((r.Byte(6) & PowerSwitchBit) != 0); }},
    {"time_config", "time_config", "Time cfg.:", K::Number, "", {1}, [](R r) { return Number(TimeConfig(r)); }},
    {"voltage_config", "voltage_config", "Volt cfg.:", K::Number, "", {1}, [](R r) { return Number(VoltageConfig(r)); }},
    {"mode", "mode", "Mode:", K::Number, "", {1}, [](R r) { return TwoDigits(Mode(r)); }},
    {"dcdc_state", "dcdc_state", "DCDC State:", K::Text, "", {2}, [](R r) { return Hex(r.Byte(2)); }},
    {"output_flags", "output_flags", "Output flags:", K::Flags, "", {6}, [](R r) { return Flags(r.Byte(6)); }},
    {"pin_configuration", "pin_configuration", "Pin configuration:", K::Flags, "", {7}, [](R r) { return Flags(r.Byte(7)); }},
    {"voltage_flags", "voltage_flags", "Voltage flags:", K::Flags, "", {8}, [](R r) { return Flags(r.Byte(8)); }},
    {"timer_flags", "timer_flags", "Timer flags:", K::Flags, "", {9}, [](R r) { return Flags(r.Byte(9)); }},
    {"script_step", "script_step", "Script step number:", K::Number, "", {10}, [](R r) { return Number(r.Byte(10)); }},
    {"wait_timer", "wait_timer", "Wait timer:", K::Duration, "s", {11, 12}, [](R r) { return Duration(r.Word(11)); }},
    {"vout_timer", "vout_timer", "VOut timer:", K::Duration, "s", {13, 14}, [](R r) { return Duration(r.Word(13)); }},
    {"vaux_timer", "vaux_timer", "VAux timer:", K::Duration, "s", {15, 16}, [](R r) { return Duration(r.Word(15)); }},
    // The device's own count, shown as it comes.
    {"power_switch_timer", "power_switch_timer", "Powerswitch timer:", K::Number, "", {17, 18}, [](R r) { return Number(r.Word(17)); }},
    {"off_delay_timer", "off_delay_timer", "Off Delay timer:", K::Duration, "s", {19, 20}, [](R r) { return Duration(r.Word(19)); }},
    {"hard_off_timer", "hard_off_timer", "Hard Off timer:", K::Duration, "s", {21, 22}, [](R r) { return Duration(r.Word(21)); }},
    // Not in the status report: the answer to the regulator-steps query.
    {"regulator_steps", "regulator_steps", "Regulator steps:", K::Number, "", {}, [](R r) {
         return r.regulatorSteps ? Number(*r.regulatorSteps) : Text(UndefinedText);
     }},
};
// clang-format on
} // namespace

std::span<const StatusField> StatusFieldTable()
{
    return Table;
}

ReportBytes ReportBytes::Differing(const HArray& before, const HArray& now)
{
    ReportBytes differing;
    if (before.Length() != now.Length())
    {
        differing.m_bits = ~uint32_t{0};
        return differing;
    }
    const int length = std::min(now.Length(), 32);
    for (int byte = 0; byte < length; ++byte)
        if (before.Data()[byte] != now.Data()[byte])
            differing.m_bits |= 1u << byte;
    return differing;
}

const StatusField* FindStatusField(std::string_view key)
{
    const auto found =
        std::find_if(std::begin(Table), std::end(Table), [&](const StatusField& field) { return field.key == key; });
    return found == std::end(Table) ? nullptr : &*found;
}

const StatusField* FindStatusFieldByLabel(std::string_view label)
{
    if (label.empty())
        return nullptr;
    const auto found = std::find_if(std::begin(Table), std::end(Table),
                                    [&](const StatusField& field) { return field.label == label; });
    return found == std::end(Table) ? nullptr : &*found;
}

StatusValue ReadStatusField(std::string_view key, const StatusReading& reading)
{
    const StatusField* field = FindStatusField(key);
    if (field == nullptr)
        throw std::invalid_argument("no status field " + std::string(key));
    return field->read(reading);
}
