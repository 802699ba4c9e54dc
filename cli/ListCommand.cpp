/*
 * Finds the power supplies on the HID bus and prints them, as text lines or as one JSON document.
 * PresentSupplies runs the discovery and merges its two results, the supplies found and the
 * supplies refused, into one vector that owns its descriptors. List prints from that vector and
 * fails before any output when it is empty. AddListCommand ties List to the subcommand through the
 * registry.
 */
#include "cli/ListCommand.h"

#include <cstdio>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "device/DeviceIdentity.h"
#include "device/HIDDevices.h"
#include "support/HList.h"

namespace
{
// At most four digits and a terminator fit the buffer, as the value has 16 bits. Shorter values
// are padded with zeros: 0x2a gives "002a".
std::string Hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}
} // namespace

std::vector<ListedSupply> PresentSupplies(HidBus& bus, Clock& clock)
{
    HIDDevices devices(bus, clock);
    devices.DiagnoseRefusals(false); // the list names them, with the reason
    HList<HIDDescriptor> found;
    devices.FindDevices(found, DeviceManufacturer, DeviceIdentities);
    std::vector<ListedSupply> supplies;
    for (HIDDescriptor* descriptor = found.First(); descriptor != nullptr; descriptor = found.Next())
        supplies.push_back({std::unique_ptr<HIDDescriptor>(descriptor), "ok"});
    // Refused devices get a new descriptor made from the refusal, as `devices` is gone once the
    // function returns.
    for (const OpenRefusal& refusal : devices.Refused())
        supplies.push_back({std::make_unique<HIDDescriptor>(refusal.device), refusal.State()});
    return supplies;
}

namespace
{
void List(CommandContext& context)
{
    const std::vector<ListedSupply> supplies = PresentSupplies(context.Bus(), context.GetClock());
    if (supplies.empty())
        Fail(ExitStatus::NoDevice, DeviceNotFoundText);

    ResultOutput& out = context.Out();
    if (out.Json())
    {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [device, access] : supplies)
            list.push_back({{"path", device->m_path},
                            {"vendor_id", Hex4(device->m_vendorId)},
                            {"product_id", Hex4(device->m_productId)},
                            {"manufacturer", device->m_manufacturer},
                            {"product", device->m_product},
                            {"input_report_length", device->m_inputReportLength},
                            {"output_report_length", device->m_outputReportLength},
                            {"access", access}});
        out.Document({{"devices", list}});
        return;
    }
    // The text form names the access only when it is not "ok", in brackets at the end; the JSON
    // form carries it either way.
    for (const auto& [device, access] : supplies)
        out.Line(device->m_path + "  " + Hex4(device->m_vendorId) + ":" + Hex4(device->m_productId) + "  \"" +
                 device->m_manufacturer + "\"  \"" + device->m_product + "\"  reports in " +
                 std::to_string(device->m_inputReportLength) + " out " + std::to_string(device->m_outputReportLength) +
                 (access == "ok" ? "" : "  [" + access + "]"));
}
} // namespace

void AddListCommand(CLI::App& app, CommandRegistry& registry)
{
    CLI::App* list = app.add_subcommand(
        "list",
        "The power supplies present: path, vendor:product ids, manufacturer and product strings, report lengths");
    registry.Add(list, List);
}
