/*
 * Runs a HID bus in memory: a write through a port goes to the entry's simulated supply, and the
 * answer is queued for a read on the same device. Entries hold all device state, and one bus mutex
 * guards them, the ports' flags and the list of watches. One condition variable wakes blocked
 * reads and AwaitReaderIdle alike, so whatever changes their conditions notifies all waiters.
 * Plugging, unplugging and adding are also counted on each watch, whose own thread then calls back
 * without the mutex.
 */
#include "sim/SimulatedHidBus.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "device/DeviceIdentity.h"

// Everything known of one simulated interface, its faults included. Entries are held by pointer
// and not removed while the bus lives, so the references that ports keep stay valid when the
// vector grows.
struct SimulatedHidBus::Entry
{
    HidDeviceInfo info;
    bool opens = true;
    bool plugged = true;
    int generation = 0;                           // bumped by every unplug: ports of an earlier plug-in stay dead
    std::unique_ptr<SimulatedPowerSupply> supply; // null for a decoy
    ReportLayout layout = ReportLayout::Full;

    ReportQueue input;
    ReportQueue held;
    bool holding = false;
    std::vector<size_t> chunkSizes;
    // Index into chunkSizes of the size the next read uses; it belongs to the device, so all its
    // ports share one cycle.
    size_t nextChunk = 0;
    int disappearIn = 0; // 0: never
    int failingWrites = 0;
    int writesBeforeFailing = 0;   // writes that still go through before the failing ones
    int failingWriteError = EPIPE; // what a failing write leaves in errno
    int openPorts = 0;
    const void* memoryLockHolder = nullptr; // the port holding the memory lock
    int readers = 0;                        // ports of the current plug-in that may still read (not cancelled)
    int blockedReads = 0;                   // Reads waiting for input
    ReportQueue written;                    // the most recent WrittenRecordLimit, in one byte stream
    uint64_t writtenTotal = 0;
    SimulatedPowerSupply::Report answer; // written over by each answer
};

// One opened interface. All its state lives in the bus, under the bus's mutex.
class SimulatedHidBus::Port final : public HidPort
{
public:
    // Takes no lock of its own: Open constructs the port with the bus's mutex already held, and
    // the counters below rely on that.
    Port(SimulatedHidBus& bus, Entry& entry) : m_bus(bus), m_entry(entry), m_generation(entry.generation)
    {
        ++m_entry.openPorts;
        ++m_entry.readers;
    }
    ~Port() override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        --m_entry.openPorts;
        if (m_entry.memoryLockHolder == this)
            m_entry.memoryLockHolder = nullptr; // as the kernel lets a lock go with its descriptor
        // Unplugging has already set the count to zero and cancelling has already taken this port
        // off it, so counting down again here would make it wrong for the ports that remain.
        if (!Gone() && !m_cancelled)
            --m_entry.readers;
        m_bus.m_inputChanged.notify_all(); // for AwaitReaderIdle
    }

    HidWriteResult Write(std::span<const uint8_t> report) override
    {
        std::unique_lock<std::mutex> lock(m_bus.m_mutex);
        if (Gone())
            return HidWriteResult::DeviceGone;
        // With two failing writes set to start after one, the first write passes here and uses up
        // the delay, the next two fail, and the fourth goes through again.
        if (m_entry.failingWrites > 0 && m_entry.writesBeforeFailing > 0)
            --m_entry.writesBeforeFailing;
        else if (m_entry.failingWrites > 0)
        {
            --m_entry.failingWrites; // a stall or a transfer error: nothing reached the device
            errno = m_entry.failingWriteError;
            return HidWriteResult::Failed;
        }
        // The oldest report goes before the new one is added, so the record does not grow past its
        // limit.
        if (m_entry.written.ReportCount() == WrittenRecordLimit)
            m_entry.written.DropFront();
        m_entry.written.Push(report);
        ++m_entry.writtenTotal;
        // The write that makes the device vanish is already in the record but gets no answer.
        // Writes that failed above returned earlier and do not count towards it.
        if (m_entry.disappearIn > 0 && --m_entry.disappearIn == 0)
        {
            m_bus.UnplugLocked(m_entry);
            return HidWriteResult::DeviceGone;
        }
        if (!m_entry.supply)
            return HidWriteResult::Ok; // a decoy swallows everything
        // The supply locks its own mutex inside Answer while the bus's is held; this order must be
        // kept, so the supply must not call back into the bus. A false return means there is no
        // reply to queue. The shared answer object may be overwritten freely because the bus's
        // mutex is held.
        if (m_entry.supply->Answer(report, m_entry.answer))
            (m_entry.holding ? m_entry.held : m_entry.input).Push(AsSent(m_entry.answer, m_entry.layout));
        // Told after the lock is let go, so that the woken reader does not
        // at once wait again for the lock this writer still holds.
        lock.unlock();
        m_bus.m_inputChanged.notify_all();
        return HidWriteResult::Ok;
    }

    HidReadResult Read(std::span<uint8_t> buffer, size_t& count) override
    {
        count = 0;
        if (buffer.empty())
            return HidReadResult::Failed; // nowhere to put even one byte
        std::unique_lock<std::mutex> lock(m_bus.m_mutex);
        const auto ready = [&] { return m_cancelled || m_interrupts > 0 || Gone() || !m_entry.input.Empty(); };
        if (!ready())
        {
            // Counted before the wait and announced, so that AwaitReaderIdle looks again. The
            // mutex is let go only inside the wait, so by then this reader really is blocked.
            ++m_entry.blockedReads;
            m_bus.m_inputChanged.notify_all(); // for AwaitReaderIdle
            m_bus.m_inputChanged.wait(lock, ready);
            --m_entry.blockedReads;
        }
        // The order decides what a read reports when several things hold at once: cancelling wins
        // and is permanent, then an interrupt, then a lost device, and data comes last.
        if (m_cancelled)
            return HidReadResult::Cancelled;
        if (m_interrupts > 0)
        {
            // One interrupt ends one read. If no read was waiting when it came, the next one
            // returns Interrupted at once, even with input queued.
            m_interrupts = 0;
            return HidReadResult::Interrupted;
        }
        if (Gone())
            return HidReadResult::DeviceGone;
        if (m_entry.chunkSizes.empty())
        {
            // One report per read, handed on whole at the full length.
            const bool endsReport = m_entry.input.FrontReportSize() <= buffer.size();
            count = m_entry.input.Take(buffer);
            if (endsReport)
            {
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.end(), uint8_t{0});
                count = buffer.size();
            }
            return HidReadResult::Data;
        }
        // Sizes 3 and 5 give reads of up to 3, 5, 3, 5 bytes and so on. The position moves on even
        // when less was queued or the buffer was smaller.
        const size_t chunk = m_entry.chunkSizes[m_entry.nextChunk];
        m_entry.nextChunk = (m_entry.nextChunk + 1) % m_entry.chunkSizes.size();
        count = m_entry.input.Take(buffer, chunk);
        return HidReadResult::Data;
    }

    void InterruptRead() override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        // Set rather than counted up, so several interrupts before a read returns amount to one.
        m_interrupts = 1;
        m_bus.m_inputChanged.notify_all();
    }

    void CancelRead() override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        // The reader count goes down once per port: a second cancel changes nothing, and after an
        // unplug the count has already been reset.
        if (!m_cancelled && !Gone())
            --m_entry.readers;
        m_cancelled = true;
        m_bus.m_inputChanged.notify_all();
    }

    bool IsGone() const override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        return Gone();
    }

    bool HasPendingInput() const override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        return !Gone() && !m_entry.input.Empty();
    }

    // One lock per simulated device, shared by every port open on it.
    HidLockResult TryLockMemory() override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        if (m_entry.memoryLockHolder != nullptr && m_entry.memoryLockHolder != this)
            return HidLockResult::Busy;
        m_entry.memoryLockHolder = this;
        return HidLockResult::Taken;
    }

    void UnlockMemory() override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        // A port that does not hold the lock must not release another port's.
        if (m_entry.memoryLockHolder == this)
            m_entry.memoryLockHolder = nullptr;
    }

    std::string MemoryLockHolder() const override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        return m_entry.memoryLockHolder != nullptr && m_entry.memoryLockHolder != this ? "another port of this program"
                                                                                       : "";
    }

private:
    // The plugged flag alone would bring old ports back to life after a replug. The generation,
    // compared with the one seen at opening, keeps them gone.
    bool Gone() const { return !m_entry.plugged || m_entry.generation != m_generation; }

    SimulatedHidBus& m_bus;
    Entry& m_entry;
    const int m_generation;
    bool m_cancelled = false;
    int m_interrupts = 0;
};

// Calls the callback once per device added, plugged or unplugged, on a
// thread of its own.
class SimulatedHidBus::SimWatch final : public HidWatch
{
public:
    SimWatch(SimulatedHidBus& bus, ChangeCallback onChange) : m_bus(bus), m_onChange(std::move(onChange))
    {
        m_thread = std::thread([this] { Loop(); });
    }
    // Takes itself off the list first, so that no change reaches a dying watch, and joins only
    // after the mutex is free, since the loop needs it to leave its wait. Changes still pending
    // are dropped. It must not run inside the callback, because a thread cannot join itself.
    ~SimWatch() override
    {
        {
            std::lock_guard<std::mutex> lock(m_bus.m_mutex);
            m_stopping = true;
            auto& watches = m_bus.m_watches;
            watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // With the bus's mutex held.
    void Changed()
    {
        ++m_pending;
        m_changed.notify_all();
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_bus.m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [&] { return m_stopping || m_pending > 0; });
            if (m_stopping)
                return;
            // Changes are counted, not flagged: two that arrive while the callback runs lead to
            // two further calls.
            --m_pending;
            // The callback may call Enumerate or Open, which lock this same non-recursive mutex,
            // so it has to run without it.
            lock.unlock();
            m_onChange();
            lock.lock();
        }
    }

    SimulatedHidBus& m_bus;
    ChangeCallback m_onChange;
    std::condition_variable m_changed;
    int m_pending = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

SimulatedHidBus::SimulatedHidBus(Clock& clock) : m_clock(clock)
{
}

SimulatedHidBus::~SimulatedHidBus() = default;

// Expects the mutex held. A bad index throws, and the caller's lock guard then releases the mutex.
SimulatedHidBus::Entry& SimulatedHidBus::At(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        throw std::out_of_range("no simulated device with this index");
    return *m_entries[static_cast<size_t>(index)];
}

const SimulatedHidBus::Entry& SimulatedHidBus::At(int index) const
{
    // Casting const away is harmless here because the other overload only checks and looks up.
    return const_cast<SimulatedHidBus*>(this)->At(index);
}

std::string SimulatedHidBus::ProductString(const DeviceIdentity& model)
{
    return std::string(model.model) + " (simulated)";
}

HidDeviceInfo SimulatedHidBus::PowerSupplyInfo(const DeviceIdentity& model)
{
    HidDeviceInfo info;
    info.vendorId = model.vendorId;
    info.productId = model.productId;
    const std::string maker = DeviceManufacturer;
    // Widens char by char, which gives correct UTF-16 only for ASCII text.
    info.manufacturer = std::u16string(maker.begin(), maker.end());
    const std::string product = ProductString(model);
    info.product = std::u16string(product.begin(), product.end());
    info.inputReportLength = DeviceReportLength;
    info.outputReportLength = DeviceReportLength;
    return info;
}

int SimulatedHidBus::AddPowerSupply(ReportLayout layout, const DeviceIdentity& model)
{
    return Add(PowerSupplyInfo(model), true, std::make_unique<SimulatedPowerSupply>(m_clock), layout);
}

int SimulatedHidBus::AddDecoy(HidDeviceInfo info, bool opens)
{
    return Add(std::move(info), opens, nullptr);
}

// The entry is complete before any watch hears of it, so a watcher that
// opens it at once already talks to its power supply.
int SimulatedHidBus::Add(HidDeviceInfo info, bool opens, std::unique_ptr<SimulatedPowerSupply> supply,
                         ReportLayout layout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto entry = std::make_unique<Entry>();
    // Replaces any path the caller gave. Since entries are not removed, the index makes the path
    // unique and lasting: the third device is "sim:2".
    info.path = "sim:" + std::to_string(m_entries.size());
    entry->info = std::move(info);
    entry->opens = opens;
    entry->supply = std::move(supply);
    entry->layout = layout;
    m_entries.push_back(std::move(entry));
    NotifyWatches();
    return static_cast<int>(m_entries.size() - 1);
}

// The reference is used after this lock is gone. It stays valid as long as the bus, and the supply
// guards its state with its own mutex.
SimulatedPowerSupply& SimulatedHidBus::PowerSupply(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = At(index);
    if (!entry.supply)
        throw std::logic_error("a decoy has no power supply");
    return *entry.supply;
}

std::string SimulatedHidBus::PathOf(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return At(index).info.path;
}

void SimulatedHidBus::NotifyWatches()
{
    for (SimWatch* watch : m_watches)
        watch->Changed();
}

// A second unplug returns early, so the generation and the watches see each unplug once.
// Undelivered and held replies are lost, while the written record and the configured faults stay.
// The count of blocked reads is left alone, because each woken Read takes itself off it.
void SimulatedHidBus::UnplugLocked(Entry& entry)
{
    if (!entry.plugged)
        return;
    entry.plugged = false;
    ++entry.generation;
    entry.readers = 0;
    entry.input.Clear();
    entry.held.Clear();
    m_inputChanged.notify_all();
    NotifyWatches();
}

void SimulatedHidBus::Unplug(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnplugLocked(At(index));
}

// Leaves the generation as the unplug set it: a port opened from now on matches it, and one from
// before does not, so callers have to open the device anew.
void SimulatedHidBus::Plug(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = At(index);
    if (entry.plugged)
        return;
    entry.plugged = true;
    NotifyWatches();
}

bool SimulatedHidBus::IsPlugged(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return At(index).plugged;
}

void SimulatedHidBus::SetChunkSizes(int index, std::vector<size_t> sizes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Take treats a chunk of 0 as "the rest of the front report", so zeros are removed. If nothing
    // remains, reads go back to one whole report each.
    sizes.erase(std::remove(sizes.begin(), sizes.end(), size_t{0}), sizes.end());
    At(index).chunkSizes = std::move(sizes);
    At(index).nextChunk = 0;
}

void SimulatedHidBus::HoldReplies(int index, bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ending the hold does not release what was held; until ReleaseHeldReplies, newer answers go
    // to the input ahead of it.
    At(index).holding = hold;
}

void SimulatedHidBus::ReleaseHeldReplies(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = At(index);
    // Append empties the held queue but the holding flag stays, so later answers are again kept
    // back if it was set.
    entry.input.Append(entry.held);
    m_inputChanged.notify_all();
}

void SimulatedHidBus::InjectInput(int index, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = At(index);
    if (!entry.plugged)
        return;
    // Goes straight into the input even while replies are held, and an empty vector adds nothing.
    entry.input.Push(bytes);
    m_inputChanged.notify_all();
}

void SimulatedHidBus::DisappearOnCommand(int index, int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 1 the very next write that does not fail unplugs the device; 0 switches this off.
    At(index).disappearIn = n;
}

void SimulatedHidBus::FailWrites(int index, int n, int error, int after)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    At(index).failingWrites = n;
    At(index).writesBeforeFailing = after;
    At(index).failingWriteError = error;
}

void SimulatedHidBus::SetOpenError(int index, int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    At(index).info.openError = error;
}

std::vector<std::vector<uint8_t>> SimulatedHidBus::WrittenReports(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return At(index).written.Reports();
}

uint64_t SimulatedHidBus::WrittenReportTotal(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return At(index).writtenTotal;
}

size_t SimulatedHidBus::PendingInput(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return At(index).input.Size();
}

int SimulatedHidBus::OpenPortCount(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return At(index).openPorts;
}

// Returns false only if the limit passes with the condition still unmet. A read that has been
// notified but has not yet run still counts as blocked, so the input must be empty too; otherwise
// bytes it has yet to take would pass for idleness.
bool SimulatedHidBus::AwaitReaderIdle(int index, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Entry& entry = At(index);
    return m_inputChanged.wait_for(lock, limit, [&] {
        return !entry.plugged || entry.readers == 0 || (entry.blockedReads > 0 && entry.input.Empty());
    });
}

// Lists decoys that refuse to open and devices with an open error as well; only unplugged ones are
// left out.
HidEnumeration SimulatedHidBus::Enumerate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    HidEnumeration result;
    for (const auto& entry : m_entries)
        if (entry->plugged)
            result.devices.push_back(entry->info);
    return result;
}

// A null pointer covers each reason to refuse: an unknown path, an unplugged device, a decoy that
// does not open, or an open error that is set.
std::unique_ptr<HidPort> SimulatedHidBus::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_entries)
        if (entry->info.path == path && entry->plugged && entry->opens && entry->info.openError == 0)
            return std::make_unique<Port>(*this, *entry);
    return nullptr;
}

// The watch is built before the lock is taken and hears only of changes made after it joins the
// list; devices already present are not announced.
std::unique_ptr<HidWatch> SimulatedHidBus::Watch(ChangeCallback onChange)
{
    auto watch = std::make_unique<SimWatch>(*this, std::move(onChange));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watches.push_back(watch.get());
    return watch;
}
