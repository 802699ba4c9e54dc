#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The seam between the device link and the platform's HID access. It offers
// exactly what the link needs and no more; hidraw/libudev implement it on
// Linux, and the simulated bus implements it for tests and the demo.

// One present HID interface, as the discovery needs to see it.
struct HidDeviceInfo
{
    std::string path; // what Open takes
    // 0 when a trial open succeeded; else its error (EACCES without the
    // rights). Everything below is known either way: it is read without
    // opening the device.
    int openError = 0;
    uint16_t vendorId = 0xFFFF;
    uint16_t productId = 0xFFFF;
    std::optional<std::u16string> manufacturer; // absent: could not be read
    std::optional<std::u16string> product;      // absent: could not be read
    // Report lengths counted with the report-id position in byte 0, whether or
    // not the device numbers its reports. 0: capabilities unknown.
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
};

struct HidEnumeration
{
    // Non-zero when the set of devices could not be made at all (a platform
    // error code); devices is then empty.
    int error = 0;
    std::vector<HidDeviceInfo> devices; // in enumeration order
};

enum class HidWriteResult
{
    Ok,
    DeviceGone, // the device is no longer connected
    Failed,     // any other failure: the device is still there (a stall, a transfer error); errno says which
};

enum class HidLockResult
{
    Taken,  // this port holds the lock now (or held it already)
    Busy,   // another port of the device holds it, in this program or another
    Failed, // the lock cannot be had at all
};

enum class HidReadResult
{
    Data,        // count > 0 bytes were read
    Cancelled,   // CancelRead was called (now or earlier)
    Interrupted, // InterruptRead ended this one read; the next blocks again
    DeviceGone,  // the device is no longer connected
    Failed,      // any other failure
};

// One opened device. Write runs on the senders' thread, Read on the reader
// thread and CancelRead on the owner's thread, all at the same time: an
// implementation must allow that. Destroying the port releases it; the
// owner stops its reader first.
class HidPort
{
public:
    virtual ~HidPort() = default;

    // Writes one whole output report (byte 0: report-id position). A write
    // that Failed leaves its cause in errno (EPIPE, EPROTO, EIO).
    virtual HidWriteResult Write(std::span<const uint8_t> report) = 0;

    // Blocks until input arrives, the port is cancelled, or the device is
    // lost. Each report is handed on whole at the full buffer length (byte 0
    // the report-id position), zero-filled past the bytes the device sent,
    // however short the device declares it. Only a link that splits reports
    // (a fault the simulated bus can show) hands on less.
    virtual HidReadResult Read(std::span<uint8_t> buffer, size_t& count) = 0;

    // Ends a blocked Read at once; every later Read returns Cancelled too.
    virtual void CancelRead() = 0;

    // Ends one Read at once: the one blocked now, or else the next one, even
    // with input waiting. For an owner that rests its reader and reads the
    // port itself meanwhile (HIDDevice::HoldReader).
    virtual void InterruptRead() = 0;

    // The device's memory lock: one for every program that opens the
    // device, so that only one at a time reads or changes the device's
    // memory (every program receives every input report, and another's
    // memory answers look exactly like its own). Never waits. The lock goes
    // with UnlockMemory, with the port, and with the program however it ends.
    virtual HidLockResult TryLockMemory() = 0;
    virtual void UnlockMemory() = 0;
    // Who holds the memory lock, for a person ("quorrelctl, process 1234"),
    // where that can be told; empty otherwise.
    virtual std::string MemoryLockHolder() const = 0;

    // Whether input is waiting to be read, without waiting. For any thread.
    virtual bool HasPendingInput() const = 0;

    // Whether the device has gone, without waiting: true from the moment it
    // was removed (before anyone hears of the removal as a device change),
    // also where a replug brought it back under the same path.
    virtual bool IsGone() const = 0;
};

// A running watch for device changes. Destroying it stops its thread and
// waits for it: once the destructor returns, no further call is made.
class HidWatch
{
public:
    virtual ~HidWatch() = default;
};

class HidBus
{
public:
    using ChangeCallback = std::function<void()>;

    virtual ~HidBus() = default;

    virtual HidEnumeration Enumerate() = 0;

    // Opens path for reading and writing; null when it cannot be opened.
    virtual std::unique_ptr<HidPort> Open(const std::string& path) = 0;

    // Calls onChange once for every device added or removed, on a thread of
    // the watch's own. Null when no watch can be set up.
    virtual std::unique_ptr<HidWatch> Watch(ChangeCallback onChange) = 0;
};
