#include "device/HIDQuorrel.h"

#include <algorithm>
#include <array>

#include "device/HIDDevice.h"
#include "device/QuorrelProtocol.h"

HIDQuorrel::HIDQuorrel(HIDDevice* device, Clock& clock) : HIDQuorrel(device, clock, {})
{
}

HIDQuorrel::HIDQuorrel(HIDDevice* device, Clock& clock, std::function<void()> onFirstReport)
    : HIDInterface(device), m_clock(clock), m_onFirstReport(std::move(onFirstReport))
{
    Attach(); // last: from here on the reader may deliver
}

HIDQuorrel::~HIDQuorrel()
{
    m_replyState = 0;
    m_delivered.Notify();
    Detach(); // before the queue goes: no report may be delivered into it
    HLockGuard guard(m_reports.GetLock());
    for (HArray* report = m_reports.First(); report != nullptr; report = m_reports.First())
    {
        m_reports.Remove(report);
        delete report;
    }
}

bool HIDQuorrel::WaitsForReply(uint8_t code)
{
    return code == CmdMemoryRead || code == CmdMemoryWrite || code == CmdMemoryErase;
}

bool HIDQuorrel::SendCommand(int code, std::initializer_list<int> args)
{
    return SendCommandWithData(code, {}, args);
}

bool HIDQuorrel::SendCommandWithData(int code, std::span<const uint8_t> data, std::initializer_list<int> args)
{
    // The arguments go on the stack: a command asked once a cycle allocates
    // nothing. More than a report holds could never be written anyway.
    std::array<uint8_t, HIDDevice::ShortReportLength> argBytes{};
    if (args.size() > argBytes.size())
        return false;
    std::transform(args.begin(), args.end(), argBytes.begin(), [](int arg) { return static_cast<uint8_t>(arg); });
    return SendBytes(static_cast<uint8_t>(code), std::span<const uint8_t>(argBytes).first(args.size()), data);
}

HIDQuorrel::SendResult HIDQuorrel::Send(uint8_t code, std::span<const uint8_t> args, std::span<const uint8_t> data)
{
    // Marked before the lock is taken: a report that arrives while this
    // sender waits for the lock or writes already counts as the answer.
    m_replyState = -1;
    m_deliveriesAtCommand = m_deliveries.load();
    bool written = false;
    {
        const bool locked = m_writeLock.Lock(); // the write goes ahead even without the lock
        written = m_device != nullptr && m_device->Write({std::span<const uint8_t>(&code, 1), args, data});
        if (locked)
            m_writeLock.Unlock();
    }
    if (!written)
        return m_deviceGone ? SendResult::DeviceGone : SendResult::NotWritten;
    if (!WaitsForReply(code) || WaitForReply())
        return SendResult::Done;
    return m_deviceGone ? SendResult::DeviceGone : SendResult::NoAnswer;
}

bool HIDQuorrel::SendBytes(uint8_t code, std::span<const uint8_t> args, std::span<const uint8_t> data)
{
    return Send(code, args, data) == SendResult::Done;
}

bool HIDQuorrel::WaitForReply()
{
    LetReaderRead();
    m_clock.WaitFor(
        m_delivered, [this] { return m_replyState != -1 || m_deviceGone; }, ReplyBoundMs, ReplyPollMs);
    return m_replyState != -1;
}

bool HIDQuorrel::WaitForQueuedReport(Clock& clock, uint32_t boundMs)
{
    LetReaderRead();
    auto queued = [this] {
        HLockGuard guard(m_reports.GetLock());
        return m_reports.Count() > 0;
    };
    clock.WaitFor(
        m_delivered, [&] { return queued() || m_deviceGone; }, boundMs, ReplyPollMs);
    return queued();
}

HArray* HIDQuorrel::PopReport()
{
    HLockGuard guard(m_reports.GetLock());
    HArray* report = m_reports.First();
    if (report != nullptr)
    {
        m_reports.Remove(report);
        ++m_takes;
    }
    return report;
}

HArray* HIDQuorrel::TakeFirstReport(uint64_t since, const std::function<bool(const HArray&)>& isAnswer, int& passedOver)
{
    passedOver = 0;
    HLockGuard guard(m_reports.GetLock());
    // The reports queued after `since` are the newest ones, at the tail;
    // whatever was taken out meanwhile went from the head.
    const uint64_t newer = m_deliveries - std::min<uint64_t>(since, m_deliveries);
    const uint64_t count = static_cast<uint64_t>(m_reports.Count());
    const uint64_t older = count > newer ? count - newer : 0;
    uint64_t position = 0;
    for (HArray* report = m_reports.First(); report != nullptr; report = m_reports.Next(), ++position)
    {
        if (position < older)
            continue;
        if (isAnswer(*report))
        {
            m_reports.Remove(report);
            ++m_takes;
            return report;
        }
        ++passedOver;
    }
    return nullptr;
}

void HIDQuorrel::WaitForDelivery(Clock& clock, uint64_t seen, uint32_t boundMs)
{
    LetReaderRead();
    clock.WaitFor(
        m_delivered, [&] { return m_deliveries != seen || m_deviceGone; }, boundMs, ReplyPollMs);
}

void HIDQuorrel::LetReaderRead()
{
    if (m_device != nullptr)
        m_device->ResumeReader(); // a reader its owner rested would never bring what is awaited
}

bool HIDQuorrel::Deliver(HArray* report, bool answers)
{
    bool first = false;
    bool queued = false;
    {
        HLockGuard guard(m_reports.GetLock());
        queued = m_reports.Append(report);
        // Counted under the lock: of two threads delivering at once (the
        // reader, and a sender that found the device gone), one alone sees
        // the first.
        first = queued && ++m_deliveries == 1;
        if (!queued)
            delete report;
    }
    // After the append: a sender that sees the mark finds the report queued.
    // The disconnect report is no answer, so the reply mark stays for it; a
    // waiting sender ends its wait on the device's loss instead.
    if (answers)
        m_replyState = 0;
    else
        m_deviceGone = true;
    m_delivered.Notify();
    if (first && m_onFirstReport)
        m_onFirstReport();
    return queued;
}

bool HIDQuorrel::OnReport(const HArray& report)
{
    return Deliver(new HArray(report), true);
}

bool HIDQuorrel::OnDeviceGone()
{
    uint8_t bytes[ReportLength] = {ReportDisconnect, DisconnectedMark};
    return Deliver(new HArray(ReportLength, bytes), false);
}
