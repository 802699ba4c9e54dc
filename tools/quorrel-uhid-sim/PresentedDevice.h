#pragma once

#include <cstdint>
#include <poll.h>
#include <string>

#include "device/DeviceIdentity.h"
#include "sim/SimulatedReportDescriptor.h"

// How the simulated device shows itself to the kernel; the defaults are the
// power supply's own identity, anything else makes a decoy.
struct PresentedIdentity
{
    std::string manufacturer; // the USB manufacturer string; through uhid, the kernel's name
    std::string product;      // the USB product string (uhid has none)
    uint16_t vendorId;
    uint16_t productId;
    uint8_t dataBytes;   // per report, after the report id
    ReportLayout layout; // Short: each input report declares only the bytes it uses
};
// The power supply as the model of this row of the identity list.
PresentedIdentity PowerSupplyIdentity(const DeviceIdentity& model = DeviceIdentities[0]);

// One way of presenting the simulated power supply to the kernel (uhid, or a
// USB gadget on a UDC). Output reports the host writes go to the power
// supply; its answers go back as input reports, each cut to the size its
// report declares.
class PresentedDevice
{
public:
    virtual ~PresentedDevice() = default;

    // Readies the device without making it appear; an empty text on success,
    // else what went wrong.
    virtual std::string Prepare() = 0;
    // Makes the device appear, or disappear as if pulled out; false (with
    // errno) on failure.
    virtual bool Plug() = 0;
    virtual bool Unplug() = 0;

    // The descriptor to poll (fd -1 while there is none) and the events of interest.
    virtual pollfd Watch() const = 0;
    // Handles what poll reported for Watch(); false when the device can no
    // longer be served.
    virtual bool OnReady(short revents) = 0;
};
