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

// Another program (another port of the same device) holds the memory lock:
// every change the window would make is refused with the busy message once
// the wait is over, and nothing reaches the device's memory.
TEST_F(CheckedWrite, WhileAnotherProgramChangesTheMemoryTheWindowSendsNothing)
{
    const WorkingFolder folder; // where an export would write
    StartAndDrain();
    Click(M::ScriptButton);
    Drain();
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
    };
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE(what);
        if (std::string(what).starts_with("settings"))
        {
            Click(M::SettingsButton);
            Drain();
        }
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

    // Once the other program is done, the window's change goes through.
    other.reset();
    boxes.shown.clear();
    SaveParameter("Off-delay TIME 1", "01:00:00");
    EXPECT_EQ(boxes.shown, std::vector<std::string>{});
    EXPECT_NE(AllMemory(), before);
}

// A person may leave a message box open for long: the window never holds the
// memory lock while one is open, so other programs are not kept waiting.
TEST_F(CheckedWrite, NoMessageBoxIsOpenWhileTheWindowHoldsTheMemoryLock)
{
    const WorkingFolder folder; // with no settings file in it
    StartAndDrain();
    std::unique_ptr<HidPort> other = bus.Open(bus.Enumerate().devices.at(0).path);
    ASSERT_TRUE(other);
    std::vector<HidLockResult> whileOpen;
    boxes.whileShown = [&] {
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
