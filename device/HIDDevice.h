#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>

#include "device/HIDDescriptor.h"
#include "device/hid/HidBus.h"
#include "support/Clock.h"
#include "support/HArray.h"
#include "support/HThread.h"

class HIDInterface;

// One opened HID device: writes output reports on the caller's thread, and
// reads input reports on its own reader thread ("HIDDevice"), reassembles
// them to the input report length and hands each to its receiver.
//
// States: open (IsOpen, IsReading), failed (opening failed; reader idles),
// gone (a write or the reader found the device disconnected; the reader
// ends), closed.
class HIDDevice : public HThread
{
public:
    // How long the reader rests when there is nothing it can read from (no
    // port, or a read that failed); otherwise it blocks in the read.
    static constexpr uint32_t ReaderSleepMs = 10;

    // Takes ownership of descriptor, opens its path on bus and starts the
    // reader. Never fails: a device that could not be opened has IsOpen() false.
    HIDDevice(HIDDescriptor* descriptor, HidBus& bus, Clock& clock = Clock::System());
    // Closes (whatever the state: a device that disappeared releases its
    // port too), deletes the descriptor, stops the reader.
    ~HIDDevice() override;

    // Pads command with zeros to the output report length and writes it. A
    // first write, or read, that finds the device gone marks it not open and
    // tells the receiver once.
    bool Write(const HArray& command);
    // The command given in parts (a code, its arguments, its data), laid
    // one after the other as the report is padded: nothing is put together
    // before.
    bool Write(std::initializer_list<std::span<const uint8_t>> parts);
    // Output reports up to this length are padded without an allocation.
    static constexpr size_t ShortReportLength = 256;
    // Why the last write failed with the device still there: its errno
    // (EPIPE for a stall, EPROTO or EIO for a transfer error); 0 when it did
    // not fail so, or no write reached the port. For the writing thread.
    int LastWriteError() const { return m_lastWriteError; }
    // Stops reading and releases the port; only while open.
    void Close();

    bool IsOpen() const;
    // Whether an open device is still there, asked of the port at once: a
    // device found gone is handled as when the reader finds it (not open any
    // more; the receiver told once). For the owner's thread, when it hears of
    // a device change before the reader has seen the removal.
    bool ConfirmPresent();
    bool IsReading() const;
    const HIDDescriptor* Descriptor() const { return m_descriptor; }

    // The device's memory lock, shared with every other program that opens
    // the device (see HidPort::TryLockMemory); Failed while no port is open.
    // Counted within this program: parts of it that hold the lock together (a
    // panel's reads and a save) each let go once, and the port's lock goes
    // with the last. Owner's thread only.
    HidLockResult TryLockMemory();
    void UnlockMemory();
    std::string MemoryLockHolder() const;

    // Waits until the reader has handed on every report the port held when
    // asked: the port holds nothing more and the reader rests in its read.
    // Another program's answers that arrived before this program took the
    // memory lock are then in the receiver's queue, where they can be told
    // from what is asked next. False after boundMs on `clock`. Owner's thread.
    bool AwaitInputHandedOn(Clock& clock, uint32_t boundMs);
    static constexpr uint32_t InputLookMs = 2;

    // For a monitor that asks once a cycle and wakes once a cycle: the reader
    // rests, and the answers wait in the port until the owner's own next
    // wake-up takes them (HandOnWaitingInput), so that no thread wakes for
    // them. True once the reader rests (at once when it already does); false
    // when it did not within HoldBoundMs, and then it reads on. Whatever
    // waits for a report lets the reader go on first (HIDQuorrel's waits,
    // AwaitInputHandedOn), so that nothing waits for input no one reads.
    // Owner's thread.
    bool HoldReader();
    static constexpr uint32_t HoldBoundMs = 1000;
    // Lets a resting reader read again; nothing when it does not rest. Any thread.
    void ResumeReader();
    // While the reader rests: reads what the port holds now, without
    // waiting, and hands each report to the receiver as the reader would. A
    // device found gone so is handled as when the reader finds it. Owner's thread.
    // Returns how many reports it handed on.
    //
    // With `take`, each report is shown to it first, in the reader's own
    // buffer, until it takes one (returns true, having copied what it
    // needs): that one is not handed on, and the reports around it are. For a
    // monitor that looks for one answer a cycle and keeps it in a buffer of
    // its own: nothing is allocated, queued or waited for on its way.
    using ReportTaker = std::function<bool(const HArray&)>;
    int HandOnWaitingInput(const ReportTaker& take = {});
    static constexpr int MaxReadsAtOnce = 256;

    // The reader's body; runs on the reader thread.
    void Run() override;

private:
    friend class HIDInterface;
    struct Reader;

    void Open(HidBus& bus);
    void SetReceiver(HIDInterface* receiver);
    // Clears the receiver only if it is still receiver.
    void ClearReceiver(HIDInterface* receiver);
    void Release();

    HIDDescriptor* m_descriptor;
    // Everything the reader thread touches lives here, shared with the
    // thread, so that even a reader abandoned by Stop never touches a
    // destroyed device.
    std::shared_ptr<Reader> m_reader;
    bool m_released = false;   // closed or being destroyed; owner's thread only
    int m_memoryLockHolds = 0; // owner's thread only
    int m_lastWriteError = 0;  // the writing thread's
};
