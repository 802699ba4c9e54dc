/*
 * Turns one bus enumeration into descriptors on the heap: FindDevices filters the present devices,
 * FindDevice keeps one of the results and frees the others, and ChooseDevice adds a diagnostic
 * when nothing is left. Refusals are gathered in the same pass, so Refused() has to be read before
 * the next search. OpenDevice then hands the chosen descriptor on, together with the shared bus
 * and clock.
 */
#include "device/HIDDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/Diagnostics.h"

HIDDevices::HIDDevices(HidBus& bus, Clock& clock) : m_bus(bus), m_clock(clock)
{
}

HIDDescriptor* HIDDevices::ChooseDevice(const char* manufacturer)
{
    HIDDescriptor* chosen = FindDevice(manufacturer);
    if (chosen == nullptr)
        Diagnose("No device found - set the -manuf, -product, -vendor, -pid propperly:\n");
    return chosen;
}

HIDDescriptor* HIDDevices::FindDevice(const char* manufacturer, const std::string& path)
{
    HList<HIDDescriptor> found;
    FindDevices(found, manufacturer, DeviceIdentities);
    HIDDescriptor* chosen = nullptr;
    for (HIDDescriptor* descriptor = found.First(); descriptor != nullptr; descriptor = found.Next())
    {
        // The path is compared only after all matches were gathered; an empty one lets the first
        // match win. Every descriptor not returned is deleted here, as the caller receives just
        // one.
        if (chosen == nullptr && (path.empty() || descriptor->m_path == path))
            chosen = descriptor;
        else
            delete descriptor;
    }
    return chosen;
}

void HIDDevices::FindDevices(HList<HIDDescriptor>& list, const char* manufacturer,
                             std::span<const DeviceIdentity> identities)
{
    // Cleared before the enumeration, so that a failed one leaves no refusals from an earlier
    // search.
    m_refused.clear();
    const HidEnumeration present = m_bus.Enumerate();
    if (present.error != 0)
    {
        // The program's diagnostics keep their long-standing texts: logs and
        // scripts that watch standard output may look for them.
        Diagnose("SetupDiGetClassDevs failed with error: %d\n", present.error);
        return;
    }
    for (const HidDeviceInfo& info : present.devices)
    {
        auto* descriptor = new HIDDescriptor(info);
        const bool known = std::any_of(identities.begin(), identities.end(), [&](const DeviceIdentity& identity) {
            return descriptor->m_vendorId == identity.vendorId && descriptor->m_productId == identity.productId;
        });
        const bool matches = known && std::strcmp(descriptor->m_manufacturer, manufacturer) == 0 &&
                             descriptor->m_inputReportLength == DeviceReportLength &&
                             descriptor->m_outputReportLength == DeviceReportLength;
        if (matches && info.openError != 0)
        {
            if (m_diagnoseRefusals)
                Diagnose("Cannot open %s\n", info.path.c_str());
            m_refused.push_back({info});
            delete descriptor;
            continue;
        }
        // When Append returns false the list did not take the descriptor, so it is still this
        // loop's to delete.
        if (!matches || !list.Append(descriptor))
            delete descriptor;
    }
}

HIDDevice* HIDDevices::OpenDevice(HIDDescriptor* descriptor)
{
    return new HIDDevice(descriptor, m_bus, m_clock);
}
