/*
 * Acts as the power supply behind the bus: Answer decodes one output report, carries out the
 * command and fills in at most one reply. Script and parameters lie in one byte array that behaves
 * like flash, and both status and control read them from there, so a memory write takes effect
 * without further steps. No thread runs here; the script is brought up to the clock whenever a
 * status report, an accepted control command or a getter needs it. One mutex guards the state, and
 * functions whose names end in Locked expect it held.
 */
#include "sim/SimulatedPowerSupply.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "device/QuorrelProtocol.h"
#include "model/ScriptStep.h"
#include "model/ValueCodecs.h"

namespace
{
// Parameters the device itself acts on, by name; the time configurations'
// "Off-delay TIME n" and "Hard-off TIME n" are named from n.
constexpr const char* IgnitionHigh = "Ignition HIGH limit";
constexpr const char* MinVinAtStartup = "Min. VIN voltage at startup";
constexpr const char* PswPushDownTime = "PSW \"push-down\" time";
constexpr const char* MaxRegulationSteps = "Max regulation step number";

std::string OffDelayTimeName(int timeConfig)
{
    return "Off-delay TIME " + std::to_string(timeConfig);
}

std::string HardOffTimeName(int timeConfig)
{
    return "Hard-off TIME " + std::to_string(timeConfig);
}

// Factory parameters, as a user would type them, by name.
const std::pair<const char*, const char*> FactoryTexts[] = {
    {"Voltage 0", "12.00"},
    {"Voltage 1", "13.80"},
    {"Voltage 2", "19.00"},
    {"Voltage 3", "5.00"},
    {"Voltage 4", "9.00"},
    {"Voltage 5", "15.00"},
    {"Voltage 6", "24.00"},
    {"Voltage 7", "12.50"},
    {"Ignition HIGH limit", "11.50"},
    {"Ignition LOW limit", "10.00"},
    {"Ignition Debounce", "50"}, // ms
    {"Automotive Mode: Ignition Cancel Time", "10"},
    {"Automotive Mode: Thump timeout", "2"},
    {"Delay before PSU startup", "5"},
    {"Min. VIN voltage at startup", "11.00"},
    {"Min. VIN voltage while running", "10.50"},
    {"Max. allowed VIN voltage", "35.00"},
    {"Min. VIN voltage deep discharge", "11.80"},
    {"ON Pulse delay", "1"},
    {"Regulator offset", "0"},
    {"PSW \"push-down\" time", "500"},
    {"Configuration flags", "00000001"},
    {"Max regulation step number", "20"},
    {"Off-delay TIME 0", "00:00:10"},
    {"Hard-off TIME 0", "00:01:00"},
    {"Off-delay TIME 1", "00:00:30"},
    {"Hard-off TIME 1", "00:02:00"},
    {"Off-delay TIME 2", "00:01:00"},
    {"Hard-off TIME 2", "00:05:00"},
    {"Off-delay TIME 3", "00:05:00"},
    {"Hard-off TIME 3", "00:10:00"},
    {"Off-delay TIME 4", "00:15:00"},
    {"Hard-off TIME 4", "00:30:00"},
    {"Off-delay TIME 5", "01:00:00"},
    {"Hard-off TIME 5", "02:00:00"},
    {"Off-delay TIME 6", "04:00:00"},
    {"Hard-off TIME 6", "08:00:00"},
    {"Off-delay TIME 7", "Never"},
    {"Hard-off TIME 7", "Never"},
    {"UPS Mode: Shutdown Time", "60"},
    {"UPS Mode: Ignition OFF time", "30"},
    {"UPS Mode: Ignition ON", "13.00"},
    {"UPS Mode: Ignition OFF", "12.50"},
    {"UPS Mode: VIn Good", "11.50"},
};

// The slot of the named parameter. Every name in this file is the table's
// own: one it does not hold is a fault of the simulator, not a state of the
// device, and stops it at once rather than act on some other parameter.
int SlotNamed(std::string_view name)
{
    const std::optional<int> slot = FindParameterSlot(name);
    if (!slot)
        throw std::logic_error("the parameter table has no parameter named " + std::string(name));
    return *slot;
}

// Where the named parameter starts in the simulated memory.
size_t MemoryIndexOf(std::string_view name)
{
    // A parameter's offset counts from the start of the parameter block, while the memory array
    // starts at MemoryBase; this difference bridges the two.
    const size_t blockIndex = ParameterBlockBase - SimulatedPowerSupply::MemoryBase;
    return blockIndex + static_cast<size_t>(ParameterAt(SlotNamed(name)).offset);
}

// Where each of the eight parameters a configuration number selects starts
// ("Voltage n", "Off-delay TIME n", ...), found by name once, since the
// status report reads them every time.
using ConfigIndices = std::array<size_t, 8>;

ConfigIndices IndicesOf(std::string (*nameOf)(int))
{
    // Takes the naming function and asks it for 0 to 7, so an unknown name throws here, at the
    // first use, and not in some later report.
    ConfigIndices indices{};
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = MemoryIndexOf(nameOf(static_cast<int>(i)));
    return indices;
}

size_t OutputVoltageIndex(int n)
{
    static const ConfigIndices Indices = IndicesOf(OutputVoltageName);
    // The range check of at() throws for anything outside 0 to 7; SetVoltageConfig masks its value
    // to that range.
    return Indices.at(static_cast<size_t>(n));
}

// Builds the block through StoreParameter, from the texts a user would type, so a value it refuses
// stops the simulator instead of leaving a half-filled block. The filler bytes are set first, so a
// parameter that did cover one of them would win.
ParameterBlock MakeFactoryParameters()
{
    ParameterBlock block{};
    block[8] = 0x5A; // bytes no parameter uses still hold something of the device's
    block[12] = 0x00;
    block[31] = 0xA5;
    for (const auto& [name, text] : FactoryTexts)
        if (!StoreParameter(block, SlotNamed(name), text))
            throw std::logic_error(std::string("the factory value of ") + name + " is refused: " + text);
    return block;
}

std::array<uint8_t, 64> MakeFactoryScript()
{
    ScriptBlock block;
    // Steps beyond the two encoded below stay at 0xFF, the value erased flash has.
    block.fill(0xFF);
    // Step 1: output on at 12 V with a 500 ms power switch pulse, for a minute.
    ScriptStepView start;
    start.vOutT1State = StateItemOn;
    start.vOutT2State = StateItemOn;
    start.vPwsT1State = StateItemOn;
    start.playNextStep = true;
    start.voltage = "12.00";
    start.vOutT1Time = "00:00:05";
    start.vOutT2Time = "00:00:55";
    start.vAuxT1Time = start.vAuxT2Time = "Never";
    start.vPwsT1Time = "500";
    start.vPwsT2Time = "Never";
    start.globalWaitTime = "00:01:00";
    EncodeScriptStep(start, block, 0);
    // Step 2: everything off for half a minute, and the script ends.
    ScriptStepView stop = start;
    // Starts as a copy of the first step, so its voltage and phase times carry over and only the
    // states, the flag to go on and the length differ.
    stop.vOutT1State = stop.vOutT2State = StateItemOff;
    stop.vPwsT1State = StateItemOff;
    stop.playNextStep = false;
    stop.globalWaitTime = "00:00:30";
    EncodeScriptStep(stop, block, 1);
    return block;
}

// A report of the type with nothing else in it, written over `report`.
void Blank(uint8_t type, SimulatedPowerSupply::Report& report)
{
    // Sets the length as well as the content, so an answer object of whatever former size can be
    // reused and keeps no bytes of the last reply.
    report.assign(ReportLength, 0);
    report[0] = type;
}

SimulatedPowerSupply::Report Blank(uint8_t type)
{
    SimulatedPowerSupply::Report report;
    Blank(type, report);
    return report;
}
} // namespace

const ParameterBlock& SimulatedPowerSupply::FactoryParameters()
{
    // Built at the first call and shared by all simulated supplies; C++ makes this initialisation
    // safe between threads.
    static const ParameterBlock block = MakeFactoryParameters();
    return block;
}

const std::array<uint8_t, 64>& SimulatedPowerSupply::FactoryScriptBlock()
{
    static const std::array<uint8_t, 64> block = MakeFactoryScript();
    return block;
}

// The script goes to the very start of memory, where StepBytes looks for it, and the parameters to
// their block. What neither covers stays 0xFF, as erased flash reads.
SimulatedPowerSupply::SimulatedPowerSupply(Clock& clock) : m_clock(clock), m_startMs(clock.NowMs())
{
    m_outputs.voutSinceMs = m_startMs; // the output comes up with the device
    m_memory.fill(0xFF);
    std::copy(FactoryScriptBlock().begin(), FactoryScriptBlock().end(), m_memory.begin());
    std::copy(FactoryParameters().begin(), FactoryParameters().end(),
              m_memory.begin() + (ParameterBlockBase - MemoryBase));
}

// Wraps Answer for callers that want a list: it holds one report, or none when there is no reply.
std::vector<SimulatedPowerSupply::Report> SimulatedPowerSupply::HandleOutputReport(std::span<const uint8_t> report)
{
    std::vector<Report> answers;
    Report answer;
    if (Answer(report, answer))
        answers.push_back(std::move(answer));
    return answers;
}

// Returns false for an unknown command and for a reply that is to be dropped. In the second case
// the command has already been carried out and the answer filled in, so a caller must go by the
// return value alone.
bool SimulatedPowerSupply::Answer(std::span<const uint8_t> report, Report& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes past the end read as 0, so a short or empty report is handled as if padded with zeros.
    const auto at = [&](size_t i) -> uint8_t { return i < report.size() ? report[i] : 0; };
    switch (at(0))
    {
    case CmdStatusRequest:
        StatusReportLocked(answer);
        break;
    case CmdMemoryRead:
    case CmdMemoryWrite:
    case CmdMemoryErase: {
        // The address comes low byte first: 0x34, 0x12, 0x00 means 0x001234.
        const uint32_t address = at(1) | at(2) << 8 | at(3) << 16;
        // Data follows five header bytes, hence 5 + 16 = 21. With fewer bytes the span is empty,
        // which makes a write fail its size check, while reads and erases do not look at it.
        const std::span<const uint8_t> data = report.size() >= 21 ? report.subspan(5, 16) : std::span<const uint8_t>{};
        answer = MemoryRequest(at(0), address, at(4), data);
        break;
    }
    case CmdControl:
        answer = Control(at(1), at(2), at(3));
        break;
    default:
        return false;
    }
    // Comes after the command has acted, which simulates a lost reply and not a lost request: a
    // repeated command acts twice.
    if (m_dropReplies > 0)
    {
        --m_dropReplies;
        return false;
    }
    return true;
}

// Echoes the address in the order it was sent, low byte first, so the host can match reply to
// request. A count of 0 is how MemoryRequest refuses; the data bytes then stay zero.
SimulatedPowerSupply::Report SimulatedPowerSupply::MemoryReply(uint32_t address, uint8_t count,
                                                               std::span<const uint8_t> data) const
{
    Report reply = Blank(ReportMemoryRead);
    reply[1] = static_cast<uint8_t>(address);
    reply[2] = static_cast<uint8_t>(address >> 8);
    reply[3] = static_cast<uint8_t>(address >> 16);
    reply[4] = count;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 16), reply.begin() + 5);
    return reply;
}

SimulatedPowerSupply::Report SimulatedPowerSupply::MemoryRequest(uint8_t code, uint32_t address, uint8_t count,
                                                                 std::span<const uint8_t> data)
{
    // The address comes from three bytes, so adding the count cannot overflow 32 bits. For an
    // address below MemoryBase the offset wraps round, and it must therefore not be used before
    // this check has passed.
    const bool inside = address >= MemoryBase && address + count <= MemoryBase + MemorySize;
    const size_t offset = address - MemoryBase;
    if (code == CmdMemoryErase)
    {
        // An erase takes exactly one whole block on a block boundary; anything else is refused and
        // leaves memory untouched.
        if (!inside || count != MemoryEraseSize || address % MemoryEraseSize != 0)
            return MemoryReply(address, 0, {});
        std::fill_n(m_memory.begin() + static_cast<long>(offset), MemoryEraseSize, 0xFF);
        return MemoryReply(address, MemoryEraseSize, {});
    }
    if (!inside || count != MemoryChunkSize || (code == CmdMemoryWrite && data.size() != MemoryChunkSize))
        return MemoryReply(address, 0, {});
    if (code == CmdMemoryWrite)
    {
        // Flash: a write can only clear bits; only an erase sets them again.
        for (size_t i = 0; i < MemoryChunkSize; ++i)
            m_memory[offset + i] &= data[i];
    }
    // Copied back from memory after the write, so the echo shows what was really stored and not
    // what was asked for.
    std::array<uint8_t, MemoryChunkSize> stored;
    std::copy_n(m_memory.begin() + static_cast<long>(offset), MemoryChunkSize, stored.begin());
    // Here only the reply is wrong, and memory holds the right byte: a host that compares the echo
    // sees a fault that a fresh read does not confirm.
    if (code == CmdMemoryWrite && m_corruptEchoes > 0)
    {
        --m_corruptEchoes;
        stored[0] ^= 0x01;
    }
    // The opposite case: the copy was made before this bit flips, so the echo looks right and only
    // a later read shows the wrong byte.
    if (code == CmdMemoryWrite && m_misstores > 0)
    {
        --m_misstores;
        m_memory[offset] ^= 0x01;
    }
    return MemoryReply(address, MemoryChunkSize, stored);
}

SimulatedPowerSupply::Report SimulatedPowerSupply::Control(uint8_t subCode, uint8_t value1, uint8_t value2)
{
    Report reply = Blank(ReportCommand);
    reply[2] = subCode;
    // The reply names the sub-command it answers, and byte 1 stays 0 on success. A forced error
    // returns at once, before the script is brought up to date or anything is switched.
    if (m_controlError != 0)
    {
        reply[1] = m_controlError;
        return reply;
    }
    PlayScriptLocked(); // a command acts on the device as it is now
    // Read from memory for each command, so a changed limit applies to the next step up, which
    // also pulls a count above the new limit down to it.
    const int maxSteps = ParameterByte(MaxRegulationSteps);
    switch (subCode)
    {
    case CtlAuxOutput:
        SwitchAux(value1 != 0);
        break;
    case CtlPowerSwitch:
        m_outputs.powerSwitch = value1 != 0;
        break;
    case CtlMainOutput:
        SwitchVOut(value1 != 0);
        break;
    case CtlSetOutputVoltage:
        m_volatileCode = value1;
        // Kept outside memory, so the stored voltages are untouched. While no script runs, it
        // overrides them until the factory defaults are restored.
        break;
    case CtlConnectInit:
        break;
    case CtlStepUp:
        m_regulatorSteps = std::min(m_regulatorSteps + 1, maxSteps);
        break;
    case CtlStepDown:
        m_regulatorSteps = std::max(m_regulatorSteps - 1, 0);
        break;
    case CtlFactoryDefaults:
        // Restores the parameters only; the script in memory stays as it is. The -1 means that no
        // volatile voltage is set, since 0 is a valid code.
        std::copy(FactoryParameters().begin(), FactoryParameters().end(),
                  m_memory.begin() + (ParameterBlockBase - MemoryBase));
        m_volatileCode = -1;
        break;
    case CtlScriptStart:
        // Starts at the first step even if a script is already running, and plays at once so that
        // the outputs take that step's state before the reply goes out.
        m_script = Script{true, 0, m_clock.NowMs()};
        PlayScriptLocked();
        break;
    case CtlScriptStop:
        // The outputs stay as the script last set them, which is why it was brought up to the
        // present moment above.
        m_script.running = false;
        break;
    case CtlSleep:
        // The minutes come high byte first, unlike a memory address: 1 and 44 make 1 * 256 + 44 =
        // 300.
        m_sleepMinutes = static_cast<uint16_t>(value1 << 8 | value2);
        break;
    case CtlRegulatorSteps:
        reply[3] = static_cast<uint8_t>(m_regulatorSteps);
        break;
    default:
        reply[1] = 1;
        break;
    }
    return reply;
}

const uint8_t* SimulatedPowerSupply::StepBytes(int index) const
{
    return m_memory.data() + static_cast<size_t>(index) * ScriptStepSize;
}

namespace
{
uint16_t Word(const uint8_t* bytes, int offset)
{
    // Words in memory are stored high byte first.
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Whether a phase that lasts `time` units of `unitMs` is still on after `intoMs`.
bool InFirstPhase(uint16_t time, uint64_t unitMs, uint64_t intoMs)
{
    // A time of 5 in units of 1000 ms covers 0 to 4999 ms, and at 5000 the second phase begins.
    // The product is formed in 64 bits, so the largest word cannot overflow it.
    return time == NeverValue || intoMs < time * unitMs;
}
} // namespace

// Sets each output from the step's T1 or T2 state bit, depending on how far into the step it is.
// Only the T1 times are looked at: the second phase simply lasts until the step ends. It is const
// although it switches outputs, so that const getters can bring the script up to date.
void SimulatedPowerSupply::ApplyStepOutputsLocked(uint64_t intoStepMs) const
{
    const uint8_t* step = StepBytes(m_script.step);
    const uint8_t flags = step[StepField::StepFlags];
    const auto state = [&](int t1Field, uint64_t unitMs, uint8_t t1Bit, uint8_t t2Bit) {
        // The power switch is timed in units of 10 ms and the other two in seconds, so a field of
        // 50 means a 500 ms pulse there.
        return (flags & (InFirstPhase(Word(step, t1Field), unitMs, intoStepMs) ? t1Bit : t2Bit)) != 0;
    };
    SwitchVOut(state(StepField::VOutT1Time, 1000, StepFlags::VOutT1On, StepFlags::VOutT2On));
    SwitchAux(state(StepField::VAuxT1Time, 1000, StepFlags::VAuxT1On, StepFlags::VAuxT2On));
    m_outputs.powerSwitch = state(StepField::VPwsT1Time, 10, StepFlags::VPwsT1On, StepFlags::VPwsT2On);
}

void SimulatedPowerSupply::PlayScriptLocked() const
{
    // Every step played takes at least a second, and a skipped step only ever
    // leads onwards, so this ends.
    const uint64_t now = m_clock.NowMs();
    // Goes through all steps that have ended since the last call, so it does not matter how rarely
    // it is called. With the factory script of 60 s and 30 s, a call 70 s after the start finds
    // the second step 10 s in, and one at 95 s finds the script ended.
    while (m_script.running)
    {
        const uint8_t* step = StepBytes(m_script.step);
        const uint16_t gwt = Word(step, StepField::GlobalWaitTime);
        int next = m_script.step + 1; // a skipped step (GWT 0) passes on to the next, whatever its flags
        if (gwt != 0)
        {
            // An endless step gets the largest length there is, so the comparison below returns
            // and the script stays on it.
            const uint64_t lengthMs = gwt == NeverValue ? UINT64_MAX : gwt * uint64_t{1000};
            const uint64_t intoMs = now - m_script.stepStartMs;
            if (intoMs < lengthMs)
            {
                ApplyStepOutputsLocked(intoMs);
                return;
            }
            ApplyStepOutputsLocked(lengthMs); // the state the step ends in
            // Moves on by the step's length and not to the present time, so a late call does not
            // delay the steps that follow.
            m_script.stepStartMs += lengthMs;
            const uint8_t flags = step[StepField::StepFlags];
            // Repeating counts only when the step also says to play on; without that flag the
            // script ends here whatever the other says.
            if ((flags & StepFlags::PlayNextStep) == 0)
                m_script.running = false;
            else if ((flags & StepFlags::RepeatFromFirst) != 0)
                next = 0;
        }
        // Running past the last step ends the script. The step index is left alone then, so it
        // stays within the script block.
        if (next >= ScriptStepCount)
            m_script.running = false;
        if (m_script.running)
            m_script.step = next;
    }
}

void SimulatedPowerSupply::SwitchVOut(bool on) const
{
    // Only a change from off to on starts the timer anew. The script sets its outputs again at
    // each call, and without this check the time since switching on would remain near zero.
    if (on && !m_outputs.vout)
        m_outputs.voutSinceMs = m_clock.NowMs();
    m_outputs.vout = on;
}

void SimulatedPowerSupply::SwitchAux(bool on) const
{
    if (on && !m_outputs.aux)
        m_outputs.auxSinceMs = m_clock.NowMs();
    m_outputs.aux = on;
}

uint16_t SimulatedPowerSupply::SecondsSince(uint64_t ms) const
{
    const uint64_t seconds = (m_clock.NowMs() - ms) / 1000;
    // Whole seconds, rounded down, so 1999 ms counts as 1. The cap one below NeverValue keeps a
    // very long run from wrapping round or being taken for "Never".
    return static_cast<uint16_t>(std::min<uint64_t>(seconds, NeverValue - 1));
}

uint8_t SimulatedPowerSupply::ParameterByte(std::string_view name) const
{
    return m_memory[MemoryIndexOf(name)];
}

uint16_t SimulatedPowerSupply::WordAt(size_t at) const
{
    return static_cast<uint16_t>(m_memory[at] << 8 | m_memory[at + 1]);
}

// A running script decides first, then a voltage set by command, and last the stored voltage of
// the configuration in force. The caller has to bring the script up to date beforehand, or the
// code may come from a step already over.
uint8_t SimulatedPowerSupply::OutputCodeLocked() const
{
    if (m_script.running)
        return StepBytes(m_script.step)[StepField::VOutCode];
    if (m_volatileCode >= 0)
        return static_cast<uint8_t>(m_volatileCode);
    return m_memory[OutputVoltageIndex(m_voltageConfig)];
}

uint8_t SimulatedPowerSupply::OutputCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PlayScriptLocked();
    return OutputCodeLocked();
}

SimulatedPowerSupply::Report SimulatedPowerSupply::StatusReport() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Report status;
    StatusReportLocked(status);
    return status;
}

// Needs the mutex held and rewrites the whole report. Words go in high byte first, as they lie in
// memory.
void SimulatedPowerSupply::StatusReportLocked(Report& status) const
{
    PlayScriptLocked();
    Blank(ReportStatus, status);
    const auto put16 = [&](size_t at, uint16_t value) {
        status[at] = static_cast<uint8_t>(value >> 8);
        status[at + 1] = static_cast<uint8_t>(value);
    };
    const Outputs& out = m_outputs;
    const bool playing = m_script.running;
    // Timers run while the device follows ignition or input voltage, or plays its script.
    const bool timing = m_mode == 1 || m_mode == 3 || playing;
    // Three bits of time configuration, three of voltage configuration and two of mode: 2, 3 and 1
    // give 64 + 12 + 1 = 77. The setters mask their values, so no field can spill into its
    // neighbour.
    status[1] = static_cast<uint8_t>(m_timeConfig << 5 | m_voltageConfig << 2 | m_mode);
    status[2] = m_converterState;
    status[3] = m_inputCount;
    status[4] = m_ignitionCount;
    // The output measured in counts of 0.117 V, nothing while it is off.
    const double outputCounts = std::min(OutputCodeToVolts(OutputCodeLocked()) / 0.117, 255.0);
    status[5] = out.vout ? static_cast<uint8_t>(std::lround(outputCounts)) : 0;
    status[6] = static_cast<uint8_t>((out.powerSwitch ? 0x04 : 0) | (out.vout ? 0x08 : 0) | (out.aux ? 0x10 : 0));
    status[7] = 0x00;
    // Voltage flags: input above the startup threshold, ignition above its HIGH limit.
    static const size_t MinVinAtStartupAt = MemoryIndexOf(MinVinAtStartup);
    // Only the place of the parameter is kept between calls; its value is read from memory each
    // time, so a changed threshold shows in the next report.
    static const size_t IgnitionHighAt = MemoryIndexOf(IgnitionHigh);
    status[8] = static_cast<uint8_t>((m_inputCount >= m_memory[MinVinAtStartupAt] ? 0x01 : 0) |
                                     (m_ignitionCount >= m_memory[IgnitionHighAt] ? 0x02 : 0));
    status[9] = playing ? 0x01 : 0x00;
    // Counted from 1 for the host, which leaves 0 to mean that no script is playing.
    status[10] = playing ? static_cast<uint8_t>(m_script.step + 1) : 0;
    uint16_t wait = 0;
    if (playing)
    {
        const uint16_t gwt = Word(StepBytes(m_script.step), StepField::GlobalWaitTime);
        // During a script this word counts down what is left of the step: 10.5 s into a step of 60
        // s it is 60 - 10 = 50. Without a script it counts up from the device's start, if timers
        // run at all.
        wait = gwt == NeverValue ? NeverValue : static_cast<uint16_t>(gwt - SecondsSince(m_script.stepStartMs));
    }
    else if (timing)
    {
        wait = SecondsSince(m_startMs);
    }
    put16(11, wait);
    // Both on-times read 0 when the output is off or no timers run, although the moment of
    // switching on is still remembered.
    put16(13, out.vout && timing ? SecondsSince(out.voutSinceMs) : 0);
    put16(15, out.aux && timing ? SecondsSince(out.auxSinceMs) : 0);
    static const size_t PswPushDownAt = MemoryIndexOf(PswPushDownTime);
    put16(17, WordAt(PswPushDownAt));
    // Off-delay and hard-off of the time configuration in force.
    static const ConfigIndices OffDelayAt = IndicesOf(OffDelayTimeName);
    static const ConfigIndices HardOffAt = IndicesOf(HardOffTimeName);
    // The time configuration is masked to 0 to 7 when set, so it fits these tables of eight.
    put16(19, WordAt(OffDelayAt.at(static_cast<size_t>(m_timeConfig))));
    put16(21, WordAt(HardOffAt.at(static_cast<size_t>(m_timeConfig))));
    status[23] = m_firmware;
}

// Reads directly, without the size rule of a memory command. Addresses outside the simulated range
// give 0xFF, so the result always has the requested length.
std::vector<uint8_t> SimulatedPowerSupply::ReadMemory(uint32_t address, size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < length; ++i)
    {
        const uint32_t at = address + static_cast<uint32_t>(i);
        bytes.push_back(at >= MemoryBase && at < MemoryBase + MemorySize ? m_memory[at - MemoryBase] : 0xFF);
    }
    return bytes;
}

// Stores the bytes as given, past the flash rule that a write only clears bits, so no erase is
// needed first. Bytes that fall outside the memory are skipped and the others still stored.
void SimulatedPowerSupply::WriteMemory(uint32_t address, std::span<const uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const uint32_t at = address + static_cast<uint32_t>(i);
        if (at >= MemoryBase && at < MemoryBase + MemorySize)
            m_memory[at - MemoryBase] = bytes[i];
    }
}

// Each setter replaces one member under the mutex. The fault counts among them are used up one per
// affected request, so 2 spoils the next two, and 0 ends the fault.
#define SIM_SETTER(Name, member, Type)                                                                                 \
    void SimulatedPowerSupply::Name(Type value)                                                                        \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_mutex);                                                                     \
        member = value;                                                                                                \
    }
SIM_SETTER(SetInputCount, m_inputCount, uint8_t)
SIM_SETTER(SetIgnitionCount, m_ignitionCount, uint8_t)
SIM_SETTER(SetConverterState, m_converterState, uint8_t)
SIM_SETTER(SetFirmwareByte, m_firmware, uint8_t)
SIM_SETTER(FailControlCommandsWith, m_controlError, uint8_t)
SIM_SETTER(CorruptNextWriteEchoes, m_corruptEchoes, int)
SIM_SETTER(MisstoreNextWrites, m_misstores, int)
SIM_SETTER(DropNextReplies, m_dropReplies, int)
#undef SIM_SETTER

void SimulatedPowerSupply::SetMode(int mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps the two bits the status byte has for the mode, so 5 becomes 1.
    m_mode = mode & 3;
}

void SimulatedPowerSupply::SetVoltageConfig(int config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps the value within the eight stored voltages and the three status bits, so 9 becomes 1.
    m_voltageConfig = config & 7;
}

void SimulatedPowerSupply::SetTimeConfig(int config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeConfig = config & 7;
}

// State that moves with time is brought up to the clock before it is read.
#define SIM_GETTER(Name, expression, Type)                                                                             \
    Type SimulatedPowerSupply::Name() const                                                                            \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_mutex);                                                                     \
        PlayScriptLocked();                                                                                            \
        return expression;                                                                                             \
    }
// The macro puts each expression after the script has been played, so a step that ended since the
// last call is already accounted for; the step number counts from 1 and is 0 when no script runs.
SIM_GETTER(AuxOn, m_outputs.aux, bool)
SIM_GETTER(PowerSwitchOn, m_outputs.powerSwitch, bool)
SIM_GETTER(VOutOn, m_outputs.vout, bool)
SIM_GETTER(ScriptRunning, m_script.running, bool)
SIM_GETTER(ScriptStepNumber, m_script.running ? m_script.step + 1 : 0, int)
SIM_GETTER(RegulatorSteps, m_regulatorSteps, int)
SIM_GETTER(SleepMinutes, m_sleepMinutes, uint16_t)
#undef SIM_GETTER
