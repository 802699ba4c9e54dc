#include "cli/DeviceSession.h"

#include <cstring>

#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "device/DeviceIdentity.h"
#include "device/HIDDevices.h"
#include "device/QuorrelProtocol.h"
#include "model/ReplyLayout.h"

namespace
{
bool IsStatus(const HArray& report, uint8_t)
{
    return report.Length() >= ReportLength && IsReportOfType(report, ReportStatus);
}

bool IsReplyTo(const HArray& report, uint8_t subCode)
{
    return report.Length() >= ReportLength && IsReportOfType(report, ReportCommand) &&
           ReadCommandReply(report).subCode == subCode;
}

// The first power supply in enumeration order, or the one at devicePath. The
// discovery's own "No device found" hint names the window's options, which
// this tool does not have, so the tool says "Device not found" alone. A power
// supply that is there but cannot be opened is named with the reason.
HIDDescriptor* FindSupply(HidBus& bus, Clock& clock, const std::string& devicePath)
{
    HIDDevices devices(bus, clock);
    devices.DiagnoseRefusals(false);
    HIDDescriptor* chosen = devices.FindDevice(DeviceManufacturer, devicePath);
    if (chosen == nullptr)
        for (const OpenRefusal& refusal : devices.Refused())
            if (devicePath.empty() || refusal.Path() == devicePath)
                Fail(ExitStatus::Failed, refusal.Message());
    return chosen;
}
} // namespace

DeviceSession::DeviceSession(HidBus& bus, Clock& clock, const std::string& devicePath)
    : m_bus(bus), m_clock(clock), m_devicePath(devicePath)
{
    Open();
}

DeviceSession::~DeviceSession()
{
    Close();
}

void DeviceSession::Open()
{
    HIDDescriptor* descriptor = FindSupply(m_bus, m_clock, m_devicePath);
    if (descriptor == nullptr)
        Fail(ExitStatus::NoDevice, DeviceNotFoundText);
    const std::string path = descriptor->m_path;
    m_device.reset(HIDDevices(m_bus, m_clock).OpenDevice(descriptor));
    if (!m_device->IsOpen())
        Fail(ExitStatus::Failed, DeviceNotOpenedText + path);
    m_connection = std::make_unique<HIDQuorrel>(m_device.get(), m_clock);
    m_source = FixedConnection(m_connection.get());
}

void DeviceSession::Close()
{
    m_asked = Asked::Nothing;
    m_memoryLock.reset(); // while the device it locks is open
    m_source = FixedConnection(nullptr);
    m_connection.reset();
    m_device.reset();
}

bool DeviceSession::DeviceGone()
{
    return !m_connection || m_connection->DeviceGone() || !m_device->ConfirmPresent();
}

void DeviceSession::Reconnect()
{
    Close();
    // The device that comes back may carry other firmware.
    m_firstStatus.reset();
    Open();
}

void DeviceSession::FailUnsent()
{
    const int error = m_device->LastWriteError();
    if (error == 0 || m_connection->DeviceGone())
        Fail(ExitStatus::Failed, DeviceLostText);
    Fail(ExitStatus::Failed, RequestNotTakenText + std::string(std::strerror(error)));
}

std::unique_ptr<HArray> DeviceSession::AwaitReport(bool (*accept)(const HArray&, uint8_t), uint8_t key)
{
    return TakeReport(m_source, m_clock, [accept, key](const HArray& report) {
        if (IsDisconnectReport(report))
            Fail(ExitStatus::Failed, DeviceLostText);
        return accept(report, key);
    });
}

StatusView DeviceSession::RequestStatus()
{
    AskStatus();
    return TakeStatus();
}

DeviceSession::Asked DeviceSession::Outstanding() const
{
    return m_connection && m_connection->Takes() == m_askedAtTakes ? m_asked : Asked::Nothing;
}

void DeviceSession::Expect(Asked asked)
{
    m_asked = asked;
    m_askedAtTakes = m_connection->Takes();
}

void DeviceSession::AskStatus()
{
    m_asked = Asked::Nothing; // a second status asked is not the first's answer
    if (!m_connection->SendCommand(CmdStatusRequest))
        FailUnsent();
    Expect(Asked::Status);
}

void DeviceSession::AskStatusQuietly()
{
    if (m_device)
        m_device->HoldReader();
    AskStatus();
}

void DeviceSession::AskStatusAndStepsQuietly()
{
    AskStatusQuietly();
    if (!m_firstStatus || m_firstStatus->firmwareByte <= FirmwareWithRegulatorSteps)
        return;
    if (!m_connection->SendCommand(CmdControl, {CtlRegulatorSteps, 0, 0}))
        FailUnsent();
    Expect(Asked::StatusThenSteps);
}

StatusView DeviceSession::TakeStatus()
{
    const bool first = !m_firstStatus;
    const HArray& report = TakeStatusReport();
    // The session's first report was decoded once already, where it was kept.
    return first ? *m_firstStatus : DecodeStatusReport(report);
}

const HArray& DeviceSession::TakeStatusReport()
{
    const Asked asked = Outstanding();
    if (asked != Asked::Status && asked != Asked::StatusThenSteps)
        AskStatus();
    const bool stepsBehind = asked == Asked::StatusThenSteps;
    m_asked = Asked::Nothing; // taken now, or lost with the wait that fails
    if (!TakeWaitingStatus())
    {
        const std::unique_ptr<HArray> report = AwaitReport(IsStatus, 0);
        if (!report)
            Fail(ExitStatus::Failed, NoStatusText);
        m_statusReport = std::move(*report);
    }
    if (!m_firstStatus)
        m_firstStatus = DecodeStatusReport(m_statusReport);
    if (stepsBehind)
        Expect(Asked::Steps);
    return m_statusReport;
}

bool DeviceSession::TakeWaitingStatus()
{
    if (!m_device)
        return false;
    bool taken = false;
    const auto takeStatus = [this, &taken](const HArray& report) {
        if (!IsStatus(report, 0))
            return false;
        m_statusReport = report; // the same length each time: written over, not allocated
        taken = true;
        return true;
    };
    // Where something is queued already (the disconnect report, another
    // program's answers), the queue is searched as it comes instead: what
    // waits in the port joins it behind, untaken, so the search finds the
    // status there without letting the resting reader go to bring it.
    m_device->HandOnWaitingInput(m_connection->HasQueuedReports() ? HIDDevice::ReportTaker{}
                                                                  : HIDDevice::ReportTaker(takeStatus));
    return taken;
}

const StatusView& DeviceSession::Status()
{
    if (!m_firstStatus)
        RequestStatus();
    return *m_firstStatus;
}

CommandReply DeviceSession::SendControl(uint8_t subCode, uint8_t value1, uint8_t value2)
{
    if (!m_connection->SendCommand(CmdControl, {subCode, value1, value2}))
        FailUnsent();
    return TakeControlReply(subCode);
}

CommandReply DeviceSession::TakeControlReply(uint8_t subCode)
{
    const std::optional<CommandReply> reply = AwaitControlReply(subCode);
    if (!reply)
        Fail(ExitStatus::Failed, NoAnswerText);
    return *reply;
}

std::optional<CommandReply> DeviceSession::AwaitControlReply(uint8_t subCode)
{
    const std::unique_ptr<HArray> report = AwaitReport(IsReplyTo, subCode);
    if (!report)
        return std::nullopt;
    return ReadCommandReply(*report);
}

CommandReply DeviceSession::Control(uint8_t subCode, uint8_t value1, uint8_t value2)
{
    const CommandReply reply = SendControl(subCode, value1, value2);
    if (reply.result != 0)
        Fail(ExitStatus::Failed, CommandErrorText(reply.result, subCode));
    return reply;
}

std::optional<int> DeviceSession::RegulatorSteps()
{
    if (Status().firmwareByte <= FirmwareWithRegulatorSteps)
        return std::nullopt;
    const CommandReply reply =
        Outstanding() == Asked::Steps ? TakeControlReply(CtlRegulatorSteps) : SendControl(CtlRegulatorSteps);
    if (reply.result != 0)
        return std::nullopt;
    return reply.value;
}

void DeviceSession::HoldMemory(uint32_t boundMs)
{
    if (m_memoryLock)
        return;
    auto lock = std::make_unique<MemoryLock>(*m_device, m_clock, boundMs);
    switch (lock->Result())
    {
    case MemoryLock::Outcome::Held:
        m_memoryLock = std::move(lock);
        // Every program receives every report: while this one waited, the
        // holder's memory answers were queued here too, and one for an address
        // this run is about to ask for would pass for its answer.
        while (std::unique_ptr<HArray> earlier{m_connection->PopReport()})
        {
        }
        return;
    case MemoryLock::Outcome::Busy:
        Fail(ExitStatus::Failed, lock->BusyMessage());
    case MemoryLock::Outcome::NoPort:
        return; // the first request finds the device gone and says so
    }
}

DeviceSession::MemoryTurn::MemoryTurn(DeviceSession& session, uint32_t boundMs)
    : m_session(session), m_heldBefore(session.m_memoryLock != nullptr)
{
    m_session.HoldMemory(boundMs);
}

DeviceSession::MemoryTurn::~MemoryTurn()
{
    if (!m_heldBefore)
        m_session.ReleaseMemory();
}

MemoryBlock DeviceSession::ReadMemoryBlock(uint32_t blockAddress)
{
    HoldMemory();
    const std::optional<MemoryBlock> block = ReadBlock(m_source, m_clock, blockAddress);
    if (!block)
        Fail(ExitStatus::Failed, BlockReadErrorText);
    return *block;
}

MemoryBlock DeviceSession::WriteMemoryBlock(uint32_t blockAddress, const MemoryBlock& block)
{
    HoldMemory();
    if (!WriteBlock(m_source, m_clock, blockAddress, block))
        Fail(ExitStatus::Failed, WriteErrorText);
    const MemoryBlock stored = ReadMemoryBlock(blockAddress);
    if (stored != block)
        Fail(ExitStatus::Failed, WriteErrorText);
    return stored;
}
