#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class DeviceSession;

// The device's three switchable outputs, once: the name quorrelctl's output
// command takes, the key of the output's state in the status document (also
// its name in the MQTT daemon's set topics), and the control command that
// switches it.
struct OutputSwitch
{
    const char* name;      // aux, psw, vout
    const char* statusKey; // aux_on, power_switch_on, vout_on
    uint8_t subCode;
};

std::span<const OutputSwitch> OutputSwitches();

// The output of this name, or of this status key; nullptr when there is none.
const OutputSwitch* FindOutputByName(std::string_view name);
const OutputSwitch* FindOutputByStatusKey(std::string_view key);

// Switches the output on the device; a CommandFailure when the device does
// not answer or refuses.
void SwitchOutput(DeviceSession& session, const OutputSwitch& output, bool on);
