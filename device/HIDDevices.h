#pragma once

#include <span>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/HIDDescriptor.h"
#include "device/HIDDevice.h"
#include "device/OpenRefusal.h"
#include "device/hid/HidBus.h"
#include "support/Clock.h"
#include "support/HList.h"

// Finds the power supply among the present HID devices and opens it. A
// device matches when its vendor and product ids (those of any row of the
// identity list, DeviceIdentities), its manufacturer string
// (byte for byte, after narrowing) and both report lengths (24) are right;
// the first match in enumeration order is chosen. A match that cannot be
// opened is passed over and kept in Refused(), so that the caller can tell
// the user why the power supply is not available; other devices that cannot
// be opened are nobody's concern. Diagnostics go to the diagnostics stream,
// never to the user. Each search starts afresh.
class HIDDevices
{
public:
    explicit HIDDevices(HidBus& bus, Clock& clock = Clock::System());
    virtual ~HIDDevices() = default;

    // The first matching device, or null (with a diagnostic line).
    // The caller owns the result.
    HIDDescriptor* ChooseDevice(const char* manufacturer);

    // The first matching device that can be opened, or with a path the
    // matching device at that path; null, without a word, when there is none.
    // The caller owns the result.
    HIDDescriptor* FindDevice(const char* manufacturer, const std::string& path = {});

    // Appends a new descriptor to list for every matching device that can be
    // opened, in enumeration order; the ids match those of any row of
    // identities (the program passes DeviceIdentities).
    void FindDevices(HList<HIDDescriptor>& list, const char* manufacturer, std::span<const DeviceIdentity> identities);

    // The matches of the last search that could not be opened, in enumeration order.
    const std::vector<OpenRefusal>& Refused() const { return m_refused; }
    // Whether each of them gets a diagnostic line ("Cannot open PATH") as it
    // is found. A caller that names every refusal to the user itself (the
    // command-line tool) turns it off: the line would come before its own
    // message and say less.
    void DiagnoseRefusals(bool diagnose) { m_diagnoseRefusals = diagnose; }

    // Opens the device; it takes the descriptor. Returned even when opening
    // failed: its IsOpen() tells.
    HIDDevice* OpenDevice(HIDDescriptor* descriptor);

private:
    HidBus& m_bus;
    Clock& m_clock;
    std::vector<OpenRefusal> m_refused;
    bool m_diagnoseRefusals = true;
};
