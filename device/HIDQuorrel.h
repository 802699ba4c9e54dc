#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

#include "device/HIDInterface.h"
#include "support/Clock.h"
#include "support/HArray.h"
#include "support/HList.h"
#include "support/HLock.h"

// The one way to talk to the device. Builds each command into one output
// report and writes it; for memory reads, writes and erases it then waits
// until any report arrives. Every report the device sends is queued, oldest
// first, for the main window or a transfer to take out (but the one a monitor
// takes from the resting reader's port itself: HIDDevice::HandOnWaitingInput).
// When the device is found gone (by a write, the reader or
// HIDDevice::ConfirmPresent), a disconnect report of the connection's own
// making is queued.
//
// Nothing matches an answer to its request: one shared mark says whether any
// report arrived since the last command was written.
class HIDQuorrel : public HIDInterface
{
public:
    // A reply wait gives up after ReplyBoundMs (3001 looks of 5 ms, as the
    // device's original software polled). The wait itself ends as soon as a
    // report is delivered; ReplyPollMs is only how a clock of virtual time
    // counts it.
    static constexpr uint32_t ReplyPollMs = 5;
    static constexpr int MaxReplyPolls = 3000;
    static constexpr uint32_t ReplyBoundMs = (MaxReplyPolls + 1) * ReplyPollMs;

    explicit HIDQuorrel(HIDDevice* device, Clock& clock = Clock::System());
    // The same, and `onFirstReport` is called once, on the thread that
    // delivers it, as soon as the connection's first report (the disconnect
    // report included) is queued: a window hands the queue over then instead
    // of at its next drain. It must not wait for anything.
    HIDQuorrel(HIDDevice* device, Clock& clock, std::function<void()> onFirstReport);
    // Ends a reply wait on another thread, stops deliveries (waiting for one
    // in progress), then deletes every queued report.
    ~HIDQuorrel() override;

    // Writes code and the low bytes of args. True when the write succeeded
    // and, for memory reads, writes and erases, a report arrived in time.
    bool SendCommand(int code, std::initializer_list<int> args = {});
    // The same with a data block after the arguments (memory writes).
    bool SendCommandWithData(int code, std::span<const uint8_t> data, std::initializer_list<int> args);
    // The same from bytes already built.
    bool SendBytes(uint8_t code, std::span<const uint8_t> args, std::span<const uint8_t> data = {});

    // How a request went: for callers that act on why it failed.
    enum class SendResult
    {
        Done,
        NotWritten, // the device did not take it (a stall, a transfer error); it is still there
        NoAnswer,   // a memory request written, and no report within ReplyBoundMs
        DeviceGone, // found gone, by the write or while waiting
    };
    SendResult Send(uint8_t code, std::span<const uint8_t> args, std::span<const uint8_t> data = {});

    // True as soon as a report has arrived since the last command (or since
    // the connection was made); false after ReplyBoundMs without one, and at
    // once when the device is known to be gone (no answer can come).
    bool WaitForReply();

    // Waits until a report is queued (or the device is gone), at most boundMs
    // on `clock`; true when one is queued.
    bool WaitForQueuedReport(Clock& clock, uint32_t boundMs);

    // The device was found gone (by a write, the reader or
    // HIDDevice::ConfirmPresent); the disconnect report is queued by then.
    bool DeviceGone() const { return m_deviceGone; }

    // The oldest queued report, or null. The caller owns it.
    HArray* PopReport();

    // How many reports have been queued since the connection was made, the
    // disconnect report included; and how many had been when the last command
    // was written (a report counted after that may be its answer).
    uint64_t Deliveries() const { return m_deliveries; }
    uint64_t DeliveriesAtLastCommand() const { return m_deliveriesAtCommand; }
    // How many reports have been taken out of the queue (by PopReport and
    // TakeFirstReport): while it stays the same, a report that was waiting
    // for its taker is still queued.
    uint64_t Takes() const { return m_takes; }
    // Whether any report is queued: every report queued is counted as
    // delivered, and every one that leaves the queue but at the connection's
    // end as taken.
    bool HasQueuedReports() const { return m_deliveries != m_takes; }
    // Takes out the first report that `isAnswer` accepts among those queued
    // after the first `since` deliveries; every other report stays queued in
    // its order, for whoever drains the queue. Null when there is none yet;
    // `passedOver` is then how many later reports it did not accept.
    HArray* TakeFirstReport(uint64_t since, const std::function<bool(const HArray&)>& isAnswer, int& passedOver);
    // Waits until more than `seen` reports have been queued (or the device is
    // gone), at most boundMs on `clock`.
    void WaitForDelivery(Clock& clock, uint64_t seen, uint32_t boundMs);

    bool OnReport(const HArray& report) override;
    bool OnDeviceGone() override;

private:
    static bool WaitsForReply(uint8_t code);
    // Every wait for a report begins here (see HIDDevice::HoldReader).
    void LetReaderRead();
    // Appends to the queue, counts the delivery, wakes the waiting sender
    // and tells the connection's first report; false (report deleted) when
    // the queue's lock could not be taken. `answers`: a report of the device,
    // not the one that says it is gone.
    bool Deliver(HArray* report, bool answers);

    Clock& m_clock;
    const std::function<void()> m_onFirstReport;
    std::atomic<int32_t> m_replyState{-1}; // -1: waiting for a report; 0: one arrived
    std::atomic<bool> m_deviceGone{false};
    std::atomic<uint64_t> m_deliveries{0}; // counted under the queue's lock, after the append
    std::atomic<uint64_t> m_deliveriesAtCommand{0};
    std::atomic<uint64_t> m_takes{0}; // counted under the queue's lock, with the removal
    WaitSignal m_delivered;           // a report queued, the device gone, or the connection ending
    HList<HArray> m_reports;
    HLock m_writeLock;
};
