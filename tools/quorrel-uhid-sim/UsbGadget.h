#pragma once

#include <deque>
#include <string>
#include <vector>

#include "PresentedDevice.h"
#include "sim/SimulatedPowerSupply.h"

// The simulated power supply as a real USB device: a gadget built in configfs
// with one HID function (f_hid), bound to a USB device controller (in the
// test VM dummy_hcd's, whose host side usbhid then drives). Output reports
// come in over the interrupt OUT endpoint and are read from /dev/hidgN; the
// answers are written there for the interrupt IN endpoint.
//
// Plugging binds the gadget to the first free controller, unplugging unbinds
// it (the host sees a disconnect); the gadget itself stays in configfs until
// this object goes away.
class UsbGadget final : public PresentedDevice
{
public:
    UsbGadget(SimulatedPowerSupply& supply, PresentedIdentity identity);
    ~UsbGadget() override;
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    std::string Prepare() override; // builds the gadget (mounting configfs if needed)
    bool Plug() override;
    bool Unplug() override;
    pollfd Watch() const override;
    bool OnReady(short revents) override;

private:
    // Every report, in and out, fits one packet of this many bytes (id included).
    size_t ReportLength() const;
    std::string Build();
    void TearDown();

    SimulatedPowerSupply& m_supply;
    PresentedIdentity m_identity;
    std::string m_gadget;            // its configfs folder, empty until built
    std::vector<std::string> m_made; // what Build made, in order, for TearDown
    std::string m_node;              // /dev/hidgN
    std::string m_udc;               // the controller while bound
    int m_fd = -1;                   // the hidg node while bound
    // Answers not yet taken by the host: f_hid holds one report at a time.
    std::deque<std::vector<uint8_t>> m_answers;
};
