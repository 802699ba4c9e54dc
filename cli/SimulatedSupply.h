#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"

// The embedded simulated power supply behind --simulate, alone on a bus of
// its own. With a memory file, its 1024 bytes of memory (script and
// parameter block, 0x3C00-0x3FFF) are kept there between runs as raw bytes:
// loaded when the supply is made, the file created with the factory contents
// when missing, and written back when a run changed them. Everything else of
// the device (outputs, volatile voltage, timers) starts afresh every run, as
// after a power cycle.
//
// Runs on one memory file take turns, as runs on one real device would: each
// holds an exclusive lock on the file from the supply's making until it goes
// (after Persist), so that no run loses another's change or reads a file that
// another is writing. The file is only ever replaced whole, and a missing one
// appears with all its bytes at once, so that nobody finds it empty or short.
class SimulatedSupply
{
public:
    // memoryFile empty: memory lives only as long as this object. A memory
    // file that is not a regular file of 1024 bytes, or cannot be read or
    // created, ends the command with a CommandFailure (refused input).
    SimulatedSupply(std::string memoryFile, Clock& clock);
    SimulatedSupply(const SimulatedSupply&) = delete;
    SimulatedSupply& operator=(const SimulatedSupply&) = delete;

    HidBus& Bus() { return m_bus; }
    SimulatedPowerSupply& Supply() { return m_bus.PowerSupply(m_index); }

    // Ends the command with a CommandFailure (refused input) when the memory
    // file could not be replaced (read-only, other hard links, a folder that
    // cannot be written): a run that is to change the memory finds out before
    // it sends anything, not after it reported success.
    void RefuseUnlessSavable();

    // True when path names the memory file (through links or another name).
    bool IsMemoryFile(const std::string& path) const;

    // Writes the memory to the file if it changed. The file is replaced in
    // one step (links followed, its mode kept), so a failed write leaves the
    // old one; the failure ends the command with a CommandFailure, once: a
    // run that failed to save has failed, and later calls say nothing more.
    void Persist();

private:
    // The memory file, open and locked; closing it ends this run's turn.
    class LockedFile
    {
    public:
        LockedFile() = default;
        ~LockedFile() { Close(); }
        LockedFile(const LockedFile&) = delete;
        LockedFile& operator=(const LockedFile&) = delete;
        void Take(int fd);
        void Close();
        int Fd() const { return m_fd; }

    private:
        int m_fd = -1;
    };

    std::vector<uint8_t> Memory();
    void OpenLocked();
    void CreateWithFactoryContents();
    std::vector<uint8_t> ReadLockedFile();

    SimulatedHidBus m_bus;
    int m_index;
    std::string m_file;
    LockedFile m_locked;
    std::vector<uint8_t> m_stored; // as in the file
    bool m_saveFailed = false;
};
