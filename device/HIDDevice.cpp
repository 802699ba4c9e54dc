#include "device/HIDDevice.h"

#include <algorithm>
#include <array>
#include <optional>

#include <cerrno>
#include <condition_variable>
#include <vector>

#include "device/HIDInterface.h"

// What the reader thread shares with the device. The reader keeps its own
// reference, so a reader that Stop had to abandon finds everything it touches
// still alive, sees `reading` cleared and ends without going near the device.
struct HIDDevice::Reader
{
    explicit Reader(Clock& readerClock) : clock(readerClock) {}

    Clock& clock;
    size_t inputLength = 0;
    std::unique_ptr<HidPort> port; // written only by the owner while no reader uses it
    std::atomic<bool> reading{false};
    std::atomic<bool> open{false};
    std::atomic<bool> inRead{false};        // the reader is in the port's Read
    std::atomic<uint64_t> readsHandedOn{0}; // reads whose reports have been handed to the receiver

    // Reports put together from what reads bring: by the reader, or by the
    // owner while the reader rests (never both at once).
    HArray assembly;
    int32_t fill = 0;
    std::vector<uint8_t> chunk;

    // The owner rests the reader (HoldReader); the reader says it rests.
    std::atomic<bool> held{false};
    std::atomic<bool> resting{false};
    std::mutex restMutex;
    std::condition_variable restEnds; // the resting reader waits here
    WaitSignal rested;                // told when the reader starts resting

    void WakeResting()
    {
        {
            std::lock_guard<std::mutex> lock(restMutex); // a reader about to wait sees the change first
        }
        restEnds.notify_all();
    }

    // A chunk never holds more than one report's worth; bytes left over
    // begin the next report. A report `take` takes (see HandOnWaitingInput)
    // is not handed on.
    struct HandedOn
    {
        int reports = 0;    // handed on to the receiver
        bool taken = false; // one report taken: `take` is done
    };
    HandedOn HandOn(size_t count, const ReportTaker* take = nullptr)
    {
        HandedOn result;
        const int32_t length = assembly.Length();
        for (size_t i = 0; i < count; ++i)
        {
            assembly.Data()[fill++] = chunk[i];
            if (fill < length)
                continue;
            fill = 0;
            if (take != nullptr && !result.taken && (*take)(assembly))
            {
                result.taken = true; // it takes one at most
                continue;
            }
            std::lock_guard<std::mutex> lock(receiverMutex);
            if (receiver != nullptr)
                receiver->OnReport(assembly);
            ++result.reports;
        }
        return result;
    }

    // Held around every call into the receiver, so that once SetReceiver
    // returns no delivery is in progress and none can start.
    std::mutex receiverMutex;
    HIDInterface* receiver = nullptr;

    // Cleared before the receiver hears of it, so the loss is reported once
    // per opening however many writes and reads find it. Both under the
    // receiver's lock: a writer that finds the device gone just after the
    // reader did returns only once the receiver has heard of it, so that
    // its own wait for a reply sees the loss at once.
    void MarkGone()
    {
        std::lock_guard<std::mutex> lock(receiverMutex);
        if (!open.exchange(false))
            return;
        if (receiver != nullptr)
            receiver->OnDeviceGone();
    }
};

HIDDevice::HIDDevice(HIDDescriptor* descriptor, HidBus& bus, Clock& clock)
    : HThread("HIDDevice", clock), m_descriptor(descriptor != nullptr ? descriptor : new HIDDescriptor),
      m_reader(std::make_shared<Reader>(clock))
{
    Open(bus);
}

HIDDevice::~HIDDevice()
{
    Release();
    delete m_descriptor;
    m_descriptor = nullptr;
}

void HIDDevice::Open(HidBus& bus)
{
    m_reader->inputLength = m_descriptor->m_inputReportLength;
    m_reader->assembly = HArray(static_cast<int32_t>(m_reader->inputLength));
    m_reader->chunk.assign(m_reader->inputLength, 0);
    m_reader->port = bus.Open(m_descriptor->m_path);
    if (m_reader->port)
        m_reader->open = true;
    // Reading is allowed even when opening failed: the reader then idles, and
    // the owner sees the device as not open and reconnects on the next change.
    m_reader->reading = true;
    Start();
}

bool HIDDevice::IsOpen() const
{
    return m_reader->open;
}

bool HIDDevice::ConfirmPresent()
{
    if (!m_reader->open || m_released || !m_reader->port)
        return false;
    if (m_reader->port->IsGone())
        m_reader->MarkGone();
    return m_reader->open;
}

bool HIDDevice::IsReading() const
{
    return m_reader->reading;
}

void HIDDevice::SetReceiver(HIDInterface* receiver)
{
    std::lock_guard<std::mutex> lock(m_reader->receiverMutex);
    m_reader->receiver = receiver;
}

void HIDDevice::ClearReceiver(HIDInterface* receiver)
{
    std::lock_guard<std::mutex> lock(m_reader->receiverMutex);
    if (m_reader->receiver == receiver)
        m_reader->receiver = nullptr;
}

bool HIDDevice::Write(const HArray& command)
{
    return Write({std::span<const uint8_t>(command.Data(), static_cast<size_t>(command.Length()))});
}

bool HIDDevice::Write(std::initializer_list<std::span<const uint8_t>> parts)
{
    const size_t length = m_descriptor->m_outputReportLength;
    size_t size = 0;
    for (const std::span<const uint8_t> part : parts)
        size += part.size();
    if (size > length || !m_reader->port || m_released)
        return false;
    // A report of the usual length is put together on the stack: a monitor
    // that asks once a cycle allocates nothing for it.
    std::array<uint8_t, ShortReportLength> shortReport{};
    std::vector<uint8_t> longReport(length > ShortReportLength ? length : 0, 0);
    const std::span<uint8_t> report =
        longReport.empty() ? std::span<uint8_t>(shortReport).first(length) : std::span<uint8_t>(longReport);
    auto end = report.begin();
    for (const std::span<const uint8_t> part : parts)
        end = std::copy(part.begin(), part.end(), end);

    m_lastWriteError = 0;
    const HidWriteResult result = m_reader->port->Write(report);
    const int error = errno;
    switch (result)
    {
    case HidWriteResult::Ok:
        return true;
    case HidWriteResult::DeviceGone:
        m_reader->MarkGone();
        return false;
    case HidWriteResult::Failed:
        m_lastWriteError = error; // a transfer error: the device is still there
        break;
    }
    return false;
}

HidLockResult HIDDevice::TryLockMemory()
{
    if (!m_reader->port || m_released)
        return HidLockResult::Failed;
    if (m_memoryLockHolds > 0)
    {
        ++m_memoryLockHolds;
        return HidLockResult::Taken;
    }
    const HidLockResult result = m_reader->port->TryLockMemory();
    if (result == HidLockResult::Taken)
        m_memoryLockHolds = 1;
    return result;
}

void HIDDevice::UnlockMemory()
{
    if (m_memoryLockHolds == 0 || --m_memoryLockHolds > 0)
        return;
    if (m_reader->port)
        m_reader->port->UnlockMemory();
}

bool HIDDevice::HoldReader()
{
    if (!m_reader->port || m_released || !m_reader->reading)
        return false;
    if (m_reader->held.exchange(true))
    {
        if (m_reader->resting)
            return true; // rests still: a monitor's every cycle after the first
    }
    else
        m_reader->port->InterruptRead();
    const bool rests = m_reader->clock.WaitFor(
        m_reader->rested, [this] { return m_reader->resting.load(); }, HoldBoundMs, InputLookMs);
    if (!rests)
        ResumeReader();
    return rests;
}

void HIDDevice::ResumeReader()
{
    if (m_reader->held.exchange(false))
        m_reader->WakeResting();
}

int HIDDevice::HandOnWaitingInput(const ReportTaker& take)
{
    Reader& reader = *m_reader;
    if (!reader.held || !reader.resting || !reader.port || m_released)
        return 0;
    const ReportTaker* taker = take ? &take : nullptr; // none once it took one
    int handedOn = 0;
    for (int reads = 0; reads < MaxReadsAtOnce && reader.port->HasPendingInput(); ++reads)
    {
        size_t count = 0;
        const HidReadResult result = reader.port->Read(reader.chunk, count);
        if (result == HidReadResult::DeviceGone)
        {
            reader.MarkGone();
            break;
        }
        if (result == HidReadResult::Data)
        {
            const Reader::HandedOn handed = reader.HandOn(count, taker);
            handedOn += handed.reports;
            if (handed.taken)
                taker = nullptr;
        }
        else if (result != HidReadResult::Interrupted) // the interrupt the reader did not need
            break;
    }
    return handedOn;
}

bool HIDDevice::AwaitInputHandedOn(Clock& clock, uint32_t boundMs)
{
    ResumeReader();
    const uint64_t deadline = clock.NowMs() + boundMs;
    std::optional<uint64_t> quietAt; // reads handed on when the reader was last seen resting
    for (;;)
    {
        if (!m_reader->port || !m_reader->reading)
            return true; // nothing more will be handed on
        const bool quiet = m_reader->inRead && !m_reader->port->HasPendingInput();
        const uint64_t handedOn = m_reader->readsHandedOn;
        // Seen resting twice with nothing handed on between: a read that had
        // just taken the last report would have handed it on by the second look.
        if (quiet && quietAt == handedOn)
            return true;
        quietAt = quiet ? std::optional<uint64_t>(handedOn) : std::nullopt;
        if (clock.NowMs() >= deadline)
            return false;
        clock.SleepMs(InputLookMs);
    }
}

std::string HIDDevice::MemoryLockHolder() const
{
    return m_reader->port ? m_reader->port->MemoryLockHolder() : std::string();
}

void HIDDevice::Close()
{
    if (!m_reader->open)
        return;
    Release();
}

void HIDDevice::Release()
{
    m_released = true;     // no more writes, even through a port an abandoned reader still holds
    m_memoryLockHolds = 0; // the port's lock goes with the port
    m_reader->reading = false;
    m_reader->WakeResting();
    if (m_reader->port)
        m_reader->port->CancelRead();
    if (Stop(DefaultStopTimeoutMs))
        m_reader->port.reset();
    // else: the abandoned reader still holds the port; it goes with the
    // reader's last reference.
    m_reader->open = false;
}

void HIDDevice::Run()
{
    const std::shared_ptr<Reader> reader = m_reader;

    // `reading` first: once it is clear, the device may already be gone.
    while (reader->reading && IsRunning())
    {
        if (reader->held)
        {
            std::unique_lock<std::mutex> lock(reader->restMutex);
            reader->resting = true;
            reader->rested.Notify();
            reader->restEnds.wait(lock, [&] { return !reader->held || !reader->reading; });
            reader->resting = false;
            continue;
        }
        size_t count = 0;
        if (reader->port && !reader->chunk.empty())
        {
            reader->inRead = true;
            const HidReadResult result = reader->port->Read(reader->chunk, count);
            reader->inRead = false;
            if (result == HidReadResult::DeviceGone && reader->reading)
            {
                // Found at once, not at the next write: the owner must see a
                // device pulled out and plugged back between two commands as
                // gone, so that the change brings a new connection.
                reader->MarkGone();
                return; // nothing will ever come from this port again
            }
            if (result != HidReadResult::Data)
                count = 0;
            // The read blocks until input, a cancel or the device's end; a
            // read that comes back without input rests before the next,
            // unless it was the close that cancelled it or the owner that
            // interrupted it.
            if ((result == HidReadResult::Failed || result == HidReadResult::Cancelled) && reader->reading)
                reader->clock.SleepMs(ReaderSleepMs);
        }
        else
        {
            reader->clock.SleepMs(ReaderSleepMs); // no port to read from yet
        }
        if (!reader->reading)
            count = 0; // closed meanwhile: the chunk is discarded
        reader->HandOn(count);
        ++reader->readsHandedOn;
    }
}
