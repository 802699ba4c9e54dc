#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/HIDDevice.h"
#include "device/HIDQuorrel.h"
#include "device/hid/HidBus.h"
#include "model/ReplyLayout.h"
#include "model/ReportDecoder.h"
#include "support/Clock.h"
#include "transfer/BlockTransfer.h"
#include "transfer/ConnectionSource.h"
#include "transfer/MemoryLock.h"

// One run's connection to the power supply: found on the bus (at a given
// path, or the first that matches), opened, and connected. Every wait is
// bounded by the link's reply wait; whatever fails ends the command with a
// CommandFailure.
class DeviceSession
{
public:
    // devicePath empty: the first power supply found.
    DeviceSession(HidBus& bus, Clock& clock, const std::string& devicePath = {});
    ~DeviceSession(); // the connection goes first, then the device

    // Whether the device has gone: the link found it gone, or the port says
    // so now (a reader may not have seen the removal yet). True too after a
    // Reconnect that failed.
    bool DeviceGone();
    // Lets the lost device go and looks for it again by the rules of the
    // start: the same path, or the first power supply found. Fails as the
    // start does: ExitStatus::NoDevice when there is none, ExitStatus::Failed
    // with the reason when it is there but cannot be opened.
    void Reconnect();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Whoever takes the connection or the source may send anything; an asked
    // status's answer is counted on only until a report is taken out of the
    // queue (see Outstanding).
    HIDQuorrel& Connection() { return *m_connection; }
    ConnectionSource& Source() { return m_source; }
    Clock& LinkClock() { return m_clock; }

    // The first status report of the session, asked for once.
    const StatusView& Status();
    // A fresh status report.
    StatusView RequestStatus();
    // RequestStatus in two halves, for a monitor that asks once a cycle and
    // sleeps once a cycle: AskStatus sends the request, and TakeStatus,
    // later, takes its answer, which waits in the queue meanwhile (waiting
    // for it as RequestStatus does when it has not come yet). Any other
    // request between the two drops the answer on its way, and so does a
    // Reconnect: TakeStatus then asks afresh, as it does when nothing was
    // asked.
    void AskStatus();
    StatusView TakeStatus();
    // TakeStatus's report as it came, not decoded: for a monitor that reads
    // only the fields it compares. It stays as it is until the next take.
    const HArray& TakeStatusReport();
    // AskStatus for a monitor that wakes once a cycle: the device's reader
    // rests until something waits for a report, and TakeStatus reads the
    // answer on the caller's own thread, so that no thread wakes for it (see
    // HIDDevice::HoldReader). Where the reader cannot be rested, as AskStatus.
    void AskStatusQuietly();
    // AskStatusQuietly, and the regulator steps asked right behind the status
    // (of firmware that has them): the RegulatorSteps that follows the next
    // TakeStatus takes their answer where it waits, behind the status's,
    // instead of asking then and waking the reader for it. For a monitor
    // whose next look will publish them. Any other request between the two
    // drops the steps' answer, and RegulatorSteps asks afresh.
    void AskStatusAndStepsQuietly();

    // Sends a control command and returns the device's reply to it.
    CommandReply SendControl(uint8_t subCode, uint8_t value1 = 0, uint8_t value2 = 0);
    // The same, with an error in the reply ending the command ("Error %d for message %02X").
    CommandReply Control(uint8_t subCode, uint8_t value1 = 0, uint8_t value2 = 0);
    // The reply to a control command already sent; nullopt when none came in time.
    std::optional<CommandReply> AwaitControlReply(uint8_t subCode);
    // The regulator step count, asked only of firmware above 1.2 (or taken as
    // AskStatusAndStepsQuietly asked it); nullopt when not asked or the
    // device gave none ("undefined").
    std::optional<int> RegulatorSteps();

    // Takes the device's memory lock for the rest of the session, waiting
    // for another program that holds it up to MemoryLock's bound; a wait
    // that gives up ends the command (exit status 1: "The power supply is
    // busy: ..."), with nothing sent. Every memory read and write below takes
    // it; a command that moves memory otherwise (an export, an import,
    // factory defaults) takes it first. A program that must not stall (the
    // MQTT daemon, between two polls) waits up to boundMs instead, 0 for a
    // single look, and tries again later.
    void HoldMemory(uint32_t boundMs = MemoryLock::WaitBoundMs);
    // Lets the memory lock go, for a session that lives on after its memory
    // work (the MQTT daemon's), so that other programs may take it.
    void ReleaseMemory() { m_memoryLock.reset(); }
    // The memory lock held for a scope, by a session that lives on after its
    // memory work: taken as HoldMemory(boundMs) takes it, and let go at the
    // scope's end however it ends, so that other programs wait no longer
    // than the work takes. A session that held the lock before keeps it.
    class MemoryTurn
    {
    public:
        explicit MemoryTurn(DeviceSession& session, uint32_t boundMs = MemoryLock::WaitBoundMs);
        ~MemoryTurn();
        MemoryTurn(const MemoryTurn&) = delete;
        MemoryTurn& operator=(const MemoryTurn&) = delete;

    private:
        DeviceSession& m_session;
        const bool m_heldBefore;
    };

    // The device as the bus found it (path, ids, strings); nullptr when it is not open.
    const HIDDescriptor* Descriptor() const { return m_device ? m_device->Descriptor() : nullptr; }

    MemoryBlock ReadMemoryBlock(uint32_t blockAddress);
    // Erases and writes the block, every write's echo checked, then reads it
    // back: an echo shows what came back, not necessarily what stays. Returns
    // the block as read back, which is the block written; any difference is
    // the write error.
    MemoryBlock WriteMemoryBlock(uint32_t blockAddress, const MemoryBlock& block);

private:
    void Open();
    void Close(); // the connection goes first, then the device
    // Ends the command for a request that could not be sent: the device has
    // gone, or it is there and did not take it (a stall, a transfer error).
    [[noreturn]] void FailUnsent();
    // Where the reader rests and nothing is queued: the status report read
    // from the port into m_statusReport, with no copy queued; the reports
    // around it are handed on to the queue. False when it was not there yet.
    bool TakeWaitingStatus();
    // Waits for a report that accept takes, deleting every other on the way.
    std::unique_ptr<HArray> AwaitReport(bool (*accept)(const HArray&, uint8_t), uint8_t key);
    // AwaitControlReply, and no reply in time ends the command.
    CommandReply TakeControlReply(uint8_t subCode);

    HidBus& m_bus;
    Clock& m_clock;
    const std::string m_devicePath;
    std::unique_ptr<HIDDevice> m_device;
    std::unique_ptr<HIDQuorrel> m_connection;
    FixedConnection m_source{nullptr};
    std::optional<StatusView> m_firstStatus;
    HArray m_statusReport; // the last status report taken
    // The requests out whose answers are not taken yet, in the order the device
    // answers them. Whatever waits for another answer drops them on its way:
    // they are counted on only while no report was taken out of the queue
    // since they were asked (or their predecessor taken).
    enum class Asked
    {
        Nothing,
        Status,
        StatusThenSteps,
        Steps, // the status taken, the regulator steps' answer behind it
    };
    Asked Outstanding() const;
    void Expect(Asked asked);
    Asked m_asked = Asked::Nothing;
    uint64_t m_askedAtTakes = 0; // the connection's Takes() when m_asked was set
    std::unique_ptr<MemoryLock> m_memoryLock;
};
