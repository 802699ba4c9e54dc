// quorrel-uhid-sim: the simulated power supply as a kernel HID device.
//
// By default it appears through /dev/uhid: a HID device without a USB device
// above it. With --usb it appears as a real USB device instead: a configfs
// gadget with a HID function, bound to a USB device controller (dummy_hcd in
// the test VM), so that usbhid, the interrupt endpoints and the USB strings
// are in the path. Both run the same power supply and take the same commands.
//
// Reads commands from standard input, one per line:
//   unplug   the device disappears (as if pulled out)
//   plug     it comes back
//   quit     it disappears and the program ends (also on end of input)
// Prints "ready", "unplugged" and "plugged" as it goes, for scripts to wait on.
//
// Options:
//   --usb             present a USB device through configfs and a UDC
//   --model N         present the model of row N (from 0) of the device's
//                     identity list instead of the first
//   --short-reports   each input report declares, and is sent with, only the
//                     bytes it uses
// and to make a decoy instead of the power supply's own identity:
//   --vendor HEX  --product HEX  --data-bytes N (per report, default 23)  --name TEXT
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "CommandLoop.h"
#include "UhidDevice.h"
#include "UsbGadget.h"

int main(int argc, char** argv)
{
    const char* program = "quorrel-uhid-sim";
    PresentedIdentity identity = PowerSupplyIdentity();
    bool usb = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--usb")
        {
            usb = true;
            continue;
        }
        if (option == "--short-reports")
        {
            identity.layout = ReportLayout::Short;
            continue;
        }
        if (i + 1 == argc)
        {
            std::fprintf(stderr, "%s: option %s needs a value\n", program, argv[i]);
            return 2;
        }
        const char* text = argv[++i];
        const unsigned long value = std::strtoul(text, nullptr, 0);
        if (option == "--model" && value < std::size(DeviceIdentities))
        {
            const PresentedIdentity model = PowerSupplyIdentity(DeviceIdentities[value]);
            identity.vendorId = model.vendorId;
            identity.productId = model.productId;
            identity.product = model.product;
        }
        else if (option == "--vendor")
            identity.vendorId = static_cast<uint16_t>(value);
        else if (option == "--product")
            identity.productId = static_cast<uint16_t>(value);
        else if (option == "--data-bytes" && value >= 1 && value <= 63)
            identity.dataBytes = static_cast<uint8_t>(value);
        else if (option == "--name")
            identity.manufacturer = text;
        else
        {
            std::fprintf(stderr, "%s: bad option %s %s\n", program, option.c_str(), text);
            return 2;
        }
    }

    SimulatedPowerSupply supply(Clock::System());
    std::unique_ptr<PresentedDevice> device;
    if (usb)
        device = std::make_unique<UsbGadget>(supply, identity);
    else
        device = std::make_unique<UhidDevice>(supply, identity);
    if (const std::string failure = device->Prepare(); !failure.empty())
    {
        std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
        return 1;
    }
    return RunCommandLoop(*device, program);
}
