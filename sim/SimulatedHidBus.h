#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/hid/HidBus.h"
#include "sim/ReportQueue.h"
#include "sim/SimulatedPowerSupply.h"
#include "sim/SimulatedReportDescriptor.h"
#include "support/Clock.h"

// A HID bus in memory: simulated power supplies and decoys that can be
// plugged and unplugged, with faults a real bus may show. Everything above
// the seam runs on it unchanged. The bus must outlive its ports and watches.
class SimulatedHidBus final : public HidBus
{
public:
    explicit SimulatedHidBus(Clock& clock = Clock::System());
    ~SimulatedHidBus() override;

    // A power supply with the device's identity (the model of the identity
    // list's first row unless told which), plugged in. Returns its index. In
    // the Short layout it sends each input report cut to the size it
    // declares, as a real device that declares them so does.
    int AddPowerSupply(ReportLayout layout = ReportLayout::Full, const DeviceIdentity& model = DeviceIdentities[0]);
    // What a power supply shows on the bus: the model's ids, the device's
    // manufacturer string, ProductString(model), 24-byte reports.
    static HidDeviceInfo PowerSupplyInfo(const DeviceIdentity& model = DeviceIdentities[0]);
    // The product string a simulated power supply shows where the bus
    // carries one (USB): the model's name, marked as simulated.
    static std::string ProductString(const DeviceIdentity& model = DeviceIdentities[0]);
    // Any other HID interface; opens = false makes Open fail for it, and an
    // info.openError makes the enumeration show that error too.
    int AddDecoy(HidDeviceInfo info, bool opens = true);
    // The device is listed with this error, and cannot be opened, until the
    // error is set back to 0 (EACCES: a node its user has no rights to).
    void SetOpenError(int index, int error);

    SimulatedPowerSupply& PowerSupply(int index);
    std::string PathOf(int index) const;

    void Unplug(int index);
    void Plug(int index);
    bool IsPlugged(int index) const;

    // Faults of the line between program and device.
    // Input is handed out one report per Read, each whole at the buffer's
    // length, zero-filled past its bytes, as the hidraw port hands it on (a
    // report longer than the buffer is split). Or, with chunk sizes set, in
    // these sizes over the byte stream, cycling (a Read takes less only when
    // less is queued or the buffer is smaller), never padded.
    void SetChunkSizes(int index, std::vector<size_t> sizes);
    void HoldReplies(int index, bool hold);                  // answers kept back ...
    void ReleaseHeldReplies(int index);                      // ... until released, behind what is queued
    void InjectInput(int index, std::vector<uint8_t> bytes); // raw bytes as if the device sent them as one report
    void DisappearOnCommand(int index, int n);               // unplugged by the nth command from now
    // The next n writes fail with error left in errno (EPIPE: a stall; EIO,
    // EPROTO: transfer errors); the device stays. With `after`, that many
    // writes go through first.
    void FailWrites(int index, int n, int error = EPIPE, int after = 0);

    // Observation.
    // The reports written to the device, oldest first: only the most recent
    // WrittenRecordLimit are kept, so that a device polled for days (the demo
    // window, a long status watch) does not grow without end. The limit lies
    // far above what any one test sends, so a test may keep a position into
    // the record (its size before an action) and read what followed it; one
    // that sends more compares WrittenReportTotal instead, which counts every
    // report ever written and never drops any.
    static constexpr size_t WrittenRecordLimit = 4096;
    std::vector<std::vector<uint8_t>> WrittenReports(int index) const;
    uint64_t WrittenReportTotal(int index) const;
    size_t PendingInput(int index) const; // bytes queued but not yet read
    int OpenPortCount(int index) const;
    // Waits until the device's reader has taken and handed on everything
    // queued for it: a Read is blocked for want of input, or nothing can be
    // read any more (the device unplugged, no port open that is not
    // cancelled). What a test's virtual reply wait does between two polls, so
    // that an answer already sent is never missed for want of processor time,
    // and what a test does before it looks at what was handed on. The limit is
    // only a safety net for a test that would otherwise hang. A reader its
    // owner rests (HIDDevice::HoldReader) is neither blocked nor taking what
    // waits, which its owner hands on itself: a test of one does not await it
    // idle, but HandOnWaitingInput or a wait for a report.
    bool AwaitReaderIdle(int index, std::chrono::milliseconds limit = std::chrono::seconds(20));

    HidEnumeration Enumerate() override;
    std::unique_ptr<HidPort> Open(const std::string& path) override;
    std::unique_ptr<HidWatch> Watch(ChangeCallback onChange) override;

private:
    class Port;
    class SimWatch;
    struct Entry;

    int Add(HidDeviceInfo info, bool opens, std::unique_ptr<SimulatedPowerSupply> supply,
            ReportLayout layout = ReportLayout::Full);
    Entry& At(int index);
    const Entry& At(int index) const;
    void NotifyWatches();            // with m_mutex held
    void UnplugLocked(Entry& entry); // with m_mutex held

    Clock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_inputChanged;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<SimWatch*> m_watches;
};
