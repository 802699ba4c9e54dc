/*
 * Presents the simulated power supply through /dev/uhid, where each exchange is one uhid_event
 * structure read or written. The descriptor opened by Prepare must exist before Plug, and it stays
 * open across Unplug so that the device can come back. While plugged, OnReady hands the host's
 * output reports to the supply and writes the answers back at once, with no queue in between.
 * m_created follows what the kernel accepted, so a repeated Plug or Unplug succeeds without
 * sending anything.
 */
#include "UhidDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>
#include <utility>

#include "sim/SimulatedHidBus.h"

PresentedIdentity PowerSupplyIdentity(const DeviceIdentity& model)
{
    // DeviceReportLength counts the report id and dataBytes does not, hence the one less.
    return {DeviceManufacturer, SimulatedHidBus::ProductString(model),        model.vendorId,
            model.productId,    static_cast<uint8_t>(DeviceReportLength - 1), ReportLayout::Full};
}

UhidDevice::UhidDevice(SimulatedPowerSupply& supply, PresentedIdentity identity)
    : m_supply(supply), m_identity(std::move(identity))
{
}

UhidDevice::~UhidDevice()
{
    // The destroy event travels over m_fd, so it has to go out before the close.
    if (m_created)
        Unplug();
    if (m_fd >= 0)
        close(m_fd);
}

std::string UhidDevice::Prepare()
{
    m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        return std::string("cannot open /dev/uhid: ") + std::strerror(errno);
    return {};
}

bool UhidDevice::Send(const void* event, size_t size)
{
    const ssize_t written = write(m_fd, event, size);
    // A partial write counts as failure too, since an event only has meaning whole.
    return written == static_cast<ssize_t>(size);
}

bool UhidDevice::Plug()
{
    if (m_created)
        return true;
    // Zeroed first: the string copies below leave the last byte of each field alone, so a name
    // that is cut short still ends in a null.
    uhid_event event{};
    event.type = UHID_CREATE2;
    // The kernel's name stands for the manufacturer where there is no USB
    // device above the node, so it carries the maker's string.
    std::strncpy(reinterpret_cast<char*>(event.u.create2.name), m_identity.manufacturer.c_str(),
                 sizeof event.u.create2.name - 1);
    std::strncpy(reinterpret_cast<char*>(event.u.create2.phys), "quorrel-uhid-sim", sizeof event.u.create2.phys - 1);
    const auto descriptor = SimulatedReportDescriptor(m_identity.dataBytes, m_identity.layout);
    // Tells the kernel how much of the fixed rd_data array is in use; the descriptor must fit in
    // that array.
    event.u.create2.rd_size = static_cast<uint16_t>(descriptor.size());
    std::copy(descriptor.begin(), descriptor.end(), event.u.create2.rd_data);
    event.u.create2.bus = 0x06; // BUS_VIRTUAL
    event.u.create2.vendor = m_identity.vendorId;
    event.u.create2.product = m_identity.productId;
    event.u.create2.version = 0x0100;
    m_created = Send(&event, sizeof event);
    return m_created;
}

bool UhidDevice::Unplug()
{
    if (!m_created)
        return true;
    uhid_event event{};
    event.type = UHID_DESTROY;
    // If the send fails the device still counts as created, so a later Unplug tries again.
    m_created = !Send(&event, sizeof event);
    return !m_created;
}

bool UhidDevice::OnReady(short revents)
{
    if (!(revents & POLLIN))
        return true;
    uhid_event event{};
    const ssize_t got = read(m_fd, &event, sizeof event);
    if (got <= 0)
        return errno == EINTR || errno == EAGAIN;

    switch (event.type)
    {
    case UHID_OUTPUT: {
        // Numbered reports: byte 0 is the report id, which is the command code.
        const size_t size = std::min<size_t>(event.u.output.size, sizeof event.u.output.data);
        // One output report can bring several answers; each becomes an input event of its own, in
        // the order the supply gave them.
        for (const auto& answer : m_supply.HandleOutputReport(std::span<const uint8_t>(event.u.output.data, size)))
        {
            const auto sent = AsSent(answer, m_identity.layout);
            uhid_event input{};
            input.type = UHID_INPUT2;
            input.u.input2.size = static_cast<uint16_t>(sent.size());
            std::copy(sent.begin(), sent.end(), input.u.input2.data);
            Send(&input, sizeof input);
        }
        return true;
    }
    case UHID_GET_REPORT:
    case UHID_SET_REPORT: {
        // The device has no feature reports: both requests are refused.
        // The two replies lay out their id and error alike.
        uhid_event reply{};
        const bool get = event.type == UHID_GET_REPORT;
        reply.type = get ? UHID_GET_REPORT_REPLY : UHID_SET_REPORT_REPLY;
        // The id copied from the request is what pairs the reply with the waiting caller; without
        // a reply that caller would be held until the kernel gives up.
        reply.u.get_report_reply.id = get ? event.u.get_report.id : event.u.set_report.id;
        reply.u.get_report_reply.err = EIO;
        Send(&reply, sizeof reply);
        return true;
    }
    default:
        return true; // start, stop, open, close: nothing to do
    }
}
