/*
 * Maps names and status keys of the outputs to the device's control sub-codes through one constant
 * table. Lookups compare exactly, case included, and return pointers into that table, which stay
 * valid for the whole run. SwitchOutput sends the entry's sub-code with 1 for on and 0 for off.
 */
#include "cli/OutputSwitch.h"

#include "cli/DeviceSession.h"
#include "device/QuorrelProtocol.h"

namespace
{
constexpr OutputSwitch Outputs[] = {
    {"aux", "aux_on", CtlAuxOutput},
    {"psw", "power_switch_on", CtlPowerSwitch},
    {"vout", "vout_on", CtlMainOutput},
};
} // namespace

std::span<const OutputSwitch> OutputSwitches()
{
    return Outputs;
}

const OutputSwitch* FindOutputByName(std::string_view name)
{
    for (const OutputSwitch& output : Outputs)
        if (name == output.name)
            return &output;
    return nullptr;
}

const OutputSwitch* FindOutputByStatusKey(std::string_view key)
{
    for (const OutputSwitch& output : Outputs)
        if (key == output.statusKey)
            return &output;
    return nullptr;
}

void SwitchOutput(DeviceSession& session, const OutputSwitch& output, bool on)
{
    session.Control(output.subCode, on ? 1 : 0);
}
