// Every block the window writes to the device's memory is checked against
// the device's echoes: an echo that differs from the bytes sent (another
// program's report, a device that stored something else) is the window's
// write error, never a silent success. The user's retry then stores exactly
// what was asked, the rest of the memory as it was.
#include <QComboBox>

#include <functional>
#include <string>
#include <utility>

#include "device/QuorrelProtocol.h"
#include "model/MemoryMap.h"
#include "model/ParameterTable.h"
#include "model/ScriptStep.h"
#include "tests/ui/UiFixture.h"
#include "transfer/BlockTransfer.h"
#include "transfer/MemoryLock.h"

namespace
{
namespace M = MainWindowControl;
namespace S = SettingsPanelControl;
namespace P = ScriptPanelControl;
using Memory = std::vector<uint8_t>;

class CheckedWrite : public WindowFixture
{
protected:
    Memory AllMemory() { return Supply().ReadMemory(ProgrammableMemoryBase, ProgrammableMemorySize); }

    // The memory with one parameter changed as the settings panel would change it.
    static void ChangeParameter(Memory& memory, const char* name, const char* text)
    {
        ParameterBlock block;
        const auto at = memory.begin() + (ParameterBlockBase - ProgrammableMemoryBase);
        std::copy(at, at + ParameterBlockSize, block.begin());
        ASSERT_TRUE(StoreParameter(block, *FindParameterSlot(name), text)) << name;
        std::copy(block.begin(), block.end(), at);
    }

    void SaveParameter(const char* name, const char* text)
    {
        CPanelSettings& panel = *window->SettingsPanelWindow();
        panel.m_parameterList->setCurrentIndex(panel.m_parameterList->findText(name));
        panel.SetItemText(S::ValueEdit, text);
        panel.ButtonControl(S::Save)->click();
    }
};
} // namespace

TEST_F(CheckedWrite, AnEchoThatDiffersIsTheWriteErrorAndARetryStoresWhatWasAsked)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;           // what the user does
        std::function<void(Memory&)> intended; // what that is meant to change
    };
    const Case cases[] = {
        {"settings panel, Save", [&] { SaveParameter("Off-delay TIME 1", "01:00:00"); },
         [](Memory& memory) { ChangeParameter(memory, "Off-delay TIME 1", "01:00:00"); }},
        {"main window, Set and save VOut",
         [&] {
             window->SetItemText(M::VoltageEntry, "13.00");
             Click(M::SetAndSaveVoltage);
         },
         [](Memory& memory) { ChangeParameter(memory, "Voltage 0", "13.00"); }},
        {"script panel, Save changes",
         [&] {
             Click(M::ScriptButton);
             Drain();
             window->ScriptPanelWindow()->SetItemText(P::PwsT1Time, "1230");
             window->ScriptPanelWindow()->ButtonControl(P::SaveChanges)->click();
         },
         [](Memory& memory) {
             memory[StepField::VPwsT1Time] = 0;
             memory[StepField::VPwsT1Time + 1] = 123; // step 1, in 10 ms units
         }},
    };
    StartAndDrain();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Memory expected = AllMemory();
        c.intended(expected);
        boxes.shown.clear();
        Supply().CorruptNextWriteEchoes(1);

        c.write();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{"Error occured during write - please retry!"});

        Drain();
        boxes.shown.clear();
        c.write();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{});
        EXPECT_EQ(AllMemory(), expected);
        Drain();
    }
}

// Another program changed the block after the panel read its copy: the
// window's save changes only what the user changed, on the block as the
// device holds it then, and the other program's change stays.
TEST_F(CheckedWrite, ASaveKeepsWhatAnotherProgramChangedSinceTheCopyWasRead)
{
    const auto storeElsewhere = [&](Memory& memory, uint32_t address, uint8_t value) {
        memory[address - ProgrammableMemoryBase] = value;
        const uint8_t byte[] = {value};
        Supply().WriteMemory(address, byte);
    };
    struct Case
    {
        const char* what;
        std::function<void()> open;            // the panel's copy is read here
        std::function<void(Memory&)> other;    // what another program then changes
        std::function<void()> write;           // what the user does
        std::function<void(Memory&)> intended; // what that is meant to change
    };
    const Case cases[] = {
        {"settings panel, Save", [] {},
         [&](Memory& memory) {
             Memory changed = memory;
             ChangeParameter(changed, "ON Pulse delay", "21");
             for (uint32_t a = ParameterBlockBase; a < ParameterBlockBase + ParameterBlockSize; ++a)
                 if (changed[a - ProgrammableMemoryBase] != memory[a - ProgrammableMemoryBase])
                     storeElsewhere(memory, a, changed[a - ProgrammableMemoryBase]);
         },
         [&] { SaveParameter("Off-delay TIME 1", "01:00:00"); },
         [](Memory& memory) { ChangeParameter(memory, "Off-delay TIME 1", "01:00:00"); }},
        {"script panel, Save changes",
         [&] {
             Click(M::ScriptButton);
             Drain();
         },
         [&](Memory& memory) {
             storeElsewhere(memory, ProgrammableMemoryBase + 3 * ScriptStepSize + StepField::VPwsT1Time + 1, 77);
         },
         [&] {
             window->ScriptPanelWindow()->SetItemText(P::PwsT1Time, "1230");
             window->ScriptPanelWindow()->ButtonControl(P::SaveChanges)->click();
         },
         [](Memory& memory) {
             memory[StepField::VPwsT1Time] = 0;
             memory[StepField::VPwsT1Time + 1] = 123;
         }},
    };
    StartAndDrain();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.open();
        Memory expected = AllMemory();
        c.other(expected);
        ASSERT_EQ(AllMemory(), expected);
        c.intended(expected);
        boxes.shown.clear();
        c.write();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{});
        EXPECT_EQ(AllMemory(), expected);
        Drain();
    }
}

// The script panel's save failed after it had read the block afresh, erased
// it and written half of it: the retry stores the block that save meant to
// store, with another program's change to a step the failed save never
// wrote, not the panel's older copy of that step.
TEST_F(CheckedWrite, ARetryAfterAFailedScriptSaveKeepsAnotherProgramsChange)
{
    StartAndDrain();
    Click(M::ScriptButton);
    Drain();
    Memory expected = AllMemory();
    const uint32_t otherStep = ProgrammableMemoryBase + 3 * ScriptStepSize + StepField::VPwsT1Time + 1;
    expected[otherStep - ProgrammableMemoryBase] = 77;
    const uint8_t byte[] = {77};
    Supply().WriteMemory(otherStep, byte);
    expected[StepField::VPwsT1Time] = 0;
    expected[StepField::VPwsT1Time + 1] = 123;
    CPanelScripts& panel = *window->ScriptPanelWindow();
    panel.SetItemText(P::PwsT1Time, "1230");

    const int readsEraseAndTwoWrites = 4 + 1 + 2;
    bus.FailWrites(device, 1, EPIPE, readsEraseAndTwoWrites);
    panel.ButtonControl(P::SaveChanges)->click();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Error occured during write - please retry!"});
    Drain();
    boxes.shown.clear();
    panel.SetItemText(P::PwsT1Time, "1230"); // the fields show the copy again
    panel.ButtonControl(P::SaveChanges)->click();

    EXPECT_EQ(boxes.shown, std::vector<std::string>{});
    EXPECT_EQ(AllMemory(), expected);
}

// Another program (another port of the same device) holds the memory lock:
// every change the window would make, and every block read a panel would
// start, is refused with the busy message once the wait is over, and no
// memory request reaches the device.
TEST_F(CheckedWrite, WhileAnotherProgramChangesTheMemoryTheWindowSendsNothing)
{
    const WorkingFolder folder; // where an export would write
    StartAndDrain();
    Click(M::ScriptButton);
    Drain(); // both panels hold a complete copy
    std::unique_ptr<HidPort> other = bus.Open(bus.Enumerate().devices.at(0).path);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->TryLockMemory(), HidLockResult::Taken);
    const Memory before = AllMemory();
    const std::string busy =
        "The power supply is busy: another program is changing its memory (another port of this program)";

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"script panel, Save changes", [&] { window->ScriptPanelWindow()->ButtonControl(P::SaveChanges)->click(); }},
        {"settings panel, Save", [&] { SaveParameter("Off-delay TIME 1", "01:00:00"); }},
        {"main window, Set and save VOut",
         [&] {
             window->SetItemText(M::VoltageEntry, "13.00");
             Click(M::SetAndSaveVoltage);
         }},
        {"settings panel, Export", [&] { window->SettingsPanelWindow()->OnExportToFile(); }},
        {"settings panel, Import", [&] { window->SettingsPanelWindow()->OnImportFromFile(); }},
        {"script panel, a step of another block",
         [&] { window->ScriptPanelWindow()->ListControl(P::StepList)->setCurrentIndex(8); }},
        {"settings panel, shown", [&] { Click(M::SettingsButton); }},
    };
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE(what);
        boxes.shown.clear();
        const size_t sent = WrittenCount();
        const uint64_t waitedFrom = clock.NowMs();
        change();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{busy});
        EXPECT_GE(clock.NowMs() - waitedFrom, MemoryLock::WaitBoundMs);
        for (size_t i = sent; i < WrittenCount(); ++i)
        {
            const uint8_t code = bus.WrittenReports(device)[i].at(0);
            EXPECT_TRUE(code != CmdMemoryRead && code != CmdMemoryWrite && code != CmdMemoryErase)
                << "a memory request went out";
        }
        EXPECT_EQ(AllMemory(), before);
    }
    EXPECT_FALSE(window->SettingsPanelWindow()->IsItemEnabled(S::Save)) << "no copy was read";

    // Once the other program is done, the panels read again and the window's change goes through.
    other.reset();
    boxes.shown.clear();
    Click(M::ScriptButton);
    Drain();
    Click(M::SettingsButton);
    Drain();
    SaveParameter("Off-delay TIME 1", "01:00:00");
    EXPECT_EQ(boxes.shown, std::vector<std::string>{});
    EXPECT_NE(AllMemory(), before);
}

// A panel's copy is read under the memory lock: another program waits until
// the copy is complete, and memory answers queued before the window's turn
// (another program's reads and writes) never enter the copy.
TEST_F(CheckedWrite, APanelReadsItsCopyUnderTheMemoryLock)
{
    StartAndDrain();
    std::unique_ptr<HidPort> other = bus.Open(bus.Enumerate().devices.at(0).path);
    ASSERT_TRUE(other);
    // What another program's read of the whole parameter block brought before
    // it changed the block: answers with other bytes than the block now holds.
    for (uint32_t offset = 0; offset < MemoryEraseSize; offset += MemoryChunkSize)
    {
        const uint32_t address = ParameterBlockBase + offset;
        std::vector<uint8_t> stale(ReportLength, 0x5A);
        stale[0] = ReportMemoryRead;
        stale[1] = static_cast<uint8_t>(address);
        stale[2] = static_cast<uint8_t>(address >> 8);
        stale[3] = static_cast<uint8_t>(address >> 16);
        stale[4] = MemoryChunkSize;
        window->Connection()->OnReport(HArray(ReportLength, stale.data()));
    }

    Click(M::SettingsButton);
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Busy) << "the reads are answered under the window's lock";
    Drain();
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Taken) << "let go once the copy is complete";
    other->UnlockMemory();
    const Memory memory = AllMemory();
    const auto at = memory.begin() + (ParameterBlockBase - ProgrammableMemoryBase);
    EXPECT_TRUE(std::equal(at, at + ParameterBlockSize, window->Settings().Bytes().begin()));
    EXPECT_TRUE(window->SettingsPanelWindow()->IsItemEnabled(S::Save));

    // Answers that never come do not keep the lock: the drain lets go after the bound.
    Click(M::ScriptButton);
    ASSERT_TRUE(bus.AwaitReaderIdle(device));
    DropMemoryAnswers(*window); // lost on the way
    window->OnTimer(CQuorrelDlg::DrainTimer);
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Busy);
    clock.Advance(CQuorrelDlg::ReadTurnBoundMs);
    window->OnTimer(CQuorrelDlg::DrainTimer);
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Taken);
}

// A person may leave a message box open for long: the window never holds the
// memory lock while one is open, so other programs are not kept waiting. (A
// panel's reads started just before it are answered by the drain's next tick,
// which the box's event loop runs too.)
TEST_F(CheckedWrite, NoMessageBoxIsOpenWhileTheWindowHoldsTheMemoryLock)
{
    const WorkingFolder folder; // with no settings file in it
    StartAndDrain();
    std::unique_ptr<HidPort> other = bus.Open(bus.Enumerate().devices.at(0).path);
    ASSERT_TRUE(other);
    std::vector<HidLockResult> whileOpen;
    boxes.whileShown = [&] {
        Drain();
        whileOpen.push_back(other->TryLockMemory());
        other->UnlockMemory();
    };
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"settings panel, Save with a bad echo",
         [&] {
             Supply().CorruptNextWriteEchoes(1);
             SaveParameter("Off-delay TIME 1", "01:00:00");
         }},
        {"settings panel, Import of a missing file", [&] { window->SettingsPanelWindow()->OnImportFromFile(); }},
        {"script panel, Save changes with a bad echo",
         [&] {
             Click(M::ScriptButton);
             Drain();
             Supply().CorruptNextWriteEchoes(1);
             window->ScriptPanelWindow()->ButtonControl(P::SaveChanges)->click();
         }},
    };
    for (const auto& [what, failure] : failures)
    {
        SCOPED_TRACE(what);
        boxes.shown.clear();
        whileOpen.clear();
        failure();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(whileOpen, std::vector<HidLockResult>{HidLockResult::Taken}) << boxes.shown.front();
        Drain();
    }
}
