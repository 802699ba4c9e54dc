#include "cli/CommandContext.h"

#include "device/hid/linux/UdevHidBus.h"

CommandContext::CommandContext(const GlobalOptions& options, ResultOutput& out, Clock& clock)
    : m_options(options), m_out(out), m_clock(clock)
{
    // Whatever a run reports rests on what it changed: the simulated memory
    // is saved before any result goes out, and a failure to save it is the
    // run's failure, so that no result claims a change that was lost.
    m_out.SetBeforeOutput([this] {
        if (m_simulated)
            m_simulated->Persist();
    });
}

CommandContext::~CommandContext()
{
    m_out.SetBeforeOutput(nullptr);
    m_session.reset(); // before the bus it runs on
}

HidBus& CommandContext::Bus()
{
    if (m_options.simulate)
    {
        if (!m_simulated)
            m_simulated = std::make_unique<SimulatedSupply>(m_options.simulatedMemoryFile, m_clock);
        return m_simulated->Bus();
    }
    if (!m_hidraw)
        m_hidraw = std::make_unique<UdevHidBus>();
    return *m_hidraw;
}

DeviceSession& CommandContext::Session(MemoryUse use)
{
    if (use == MemoryUse::Changes)
    {
        Bus();
        if (m_simulated)
            m_simulated->RefuseUnlessSavable();
    }
    if (!m_session)
    {
        // The link keeps its own timing on real hardware.
        m_session = std::make_unique<DeviceSession>(Bus(), m_clock, m_options.devicePath);
    }
    return *m_session;
}

bool CommandContext::IsSimulatedMemoryFile(const std::string& path)
{
    if (!m_options.simulate || m_options.simulatedMemoryFile.empty())
        return false;
    Bus();
    return m_simulated->IsMemoryFile(path);
}

void CommandContext::HoldSignals(const char* notice)
{
    if (!m_heldSignals)
        m_heldSignals = std::make_unique<HeldSignals>(notice);
}

int CommandContext::ReleaseSignals()
{
    if (!m_heldSignals)
        return 0;
    const int signal = m_heldSignals->Release();
    m_heldSignals.reset();
    return signal;
}

void CommandContext::Finish()
{
    m_session.reset();
    if (m_simulated)
        m_simulated->Persist();
}
