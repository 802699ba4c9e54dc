#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/DeviceSession.h"
#include "cli/ExitStatus.h"
#include "cli/HeldSignals.h"
#include "cli/ResultOutput.h"
#include "cli/SimulatedSupply.h"
#include "device/hid/HidBus.h"
#include "support/Clock.h"

// The options every command takes.
struct GlobalOptions
{
    bool simulate = false;
    std::string simulatedMemoryFile; // with --simulate=FILE
    std::string devicePath;          // --device PATH; empty: the first power supply found
    bool json = false;
};

// Whether a command may change the device's memory (its script and parameter
// block) through a session.
enum class MemoryUse
{
    Reads,
    Changes,
};

// What a command works with: the options, the result output, and the
// device, which is looked for only when the command first asks for it.
class CommandContext
{
public:
    CommandContext(const GlobalOptions& options, ResultOutput& out, Clock& clock = Clock::System());
    ~CommandContext();

    const GlobalOptions& Options() const { return m_options; }
    ResultOutput& Out() { return m_out; }
    // The clock of pauses the user asks for (status --watch).
    Clock& GetClock() { return m_clock; }

    // The bus the device is looked for on: hidraw, or the simulated one.
    HidBus& Bus();
    // The open session; ends the command with exit status 3 when no device is found.
    // A command that may change the memory says so: on the simulated device,
    // a memory file that could not be saved then ends it (exit status 2)
    // before anything is sent.
    DeviceSession& Session(MemoryUse use = MemoryUse::Reads);

    // True when path names the simulated memory file in use (through links or
    // another name): no file for anything else.
    bool IsSimulatedMemoryFile(const std::string& path);

    // Closes the session and keeps the simulated memory; a failure to keep it
    // ends with a CommandFailure.
    void Finish();

    // Holds back the signals that would end the run (see HeldSignals) from
    // now until ReleaseSignals, with notice said when the first one comes.
    void HoldSignals(const char* notice);
    // Ends the hold; a signal that came during it then takes its effect,
    // which normally ends the program by that signal. Returns that signal
    // when the program goes on, 0 when none came.
    int ReleaseSignals();

    // The exit status of a command that ran to its end: Done unless the
    // command found something to tell through it (diff: Differs). A failure
    // ends the command with a CommandFailure instead.
    void SetOutcome(ExitStatus outcome) { m_outcome = outcome; }
    ExitStatus Outcome() const { return m_outcome; }

private:
    GlobalOptions m_options;
    ResultOutput& m_out;
    Clock& m_clock;
    std::unique_ptr<HidBus> m_hidraw;
    std::unique_ptr<SimulatedSupply> m_simulated;
    std::unique_ptr<DeviceSession> m_session;
    std::unique_ptr<HeldSignals> m_heldSignals;
    ExitStatus m_outcome = ExitStatus::Done;
};
