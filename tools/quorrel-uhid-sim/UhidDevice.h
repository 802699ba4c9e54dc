#pragma once

#include "PresentedDevice.h"
#include "sim/SimulatedPowerSupply.h"

// The simulated power supply behind /dev/uhid: a HID device with no USB
// device above it, so the kernel's name stands for the manufacturer, and
// output reports arrive as uhid events rather than over an endpoint.
class UhidDevice final : public PresentedDevice
{
public:
    UhidDevice(SimulatedPowerSupply& supply, PresentedIdentity identity);
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    std::string Prepare() override; // opens /dev/uhid
    bool Plug() override;
    bool Unplug() override;
    pollfd Watch() const override { return {m_fd, POLLIN, 0}; }
    bool OnReady(short revents) override;

private:
    bool Send(const void* event, size_t size);

    SimulatedPowerSupply& m_supply;
    PresentedIdentity m_identity;
    int m_fd = -1;
    bool m_created = false;
};
