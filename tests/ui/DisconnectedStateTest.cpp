/*
 * Checks that copies read from a lost device do not stay usable in the main window or its settings
 * and script panels. One test loses the device in three ways, with either panel in view, and plugs
 * it back; the other puts a second power supply in its place and then saves the old script copy.
 * Both first read the panels' blocks to the end, so there is a copy to lose.
 */
#include <QComboBox>

#include "device/QuorrelProtocol.h"
#include "tests/ui/UiFixture.h"

namespace
{
namespace C = MainWindowControl;
namespace S = SettingsPanelControl;
namespace P = ScriptPanelControl;
} // namespace

class DisconnectedState : public WindowFixture
{
protected:
    CPanelSettings& Settings() { return *window->SettingsPanelWindow(); }
    CPanelScripts& Script() { return *window->ScriptPanelWindow(); }

    // Shows the panel behind `button` and reads its block to the end.
    void ShowPanel(int button)
    {
        Click(button);
        Drain();
    }

    // True needs both the list and the save button enabled, so a false result says only that at
    // least one of them is disabled.
    bool SettingsEditable() { return Settings().IsItemEnabled(S::ParameterList) && Settings().IsItemEnabled(S::Save); }
    bool ScriptEditable() { return Script().IsItemEnabled(P::StepList) && Script().IsItemEnabled(P::SaveChanges); }
};

TEST_F(DisconnectedState, IsTheSameWhicheverSideNoticesTheLossAndBothPanelsWorkAfterAReplug)
{
    const NoticedBy ways[] = {NoticedBy::FailedPoll, NoticedBy::Reader, NoticedBy::DeviceChange};
    for (NoticedBy how : ways)
    {
        for (int shown : {C::SettingsButton, C::ScriptButton})
        {
            SCOPED_TRACE(testing::Message() << "noticed by " << static_cast<int>(how) << ", panel button " << shown);
            if (!bus.IsPlugged(device))
                bus.Plug(device);
            StartAndDrain();
            // Both panels are opened in every round, so both hold a copy when the device goes; the
            // last click decides which one is in view at that moment.
            ShowPanel(C::ScriptButton);
            ShowPanel(C::SettingsButton);
            ShowPanel(shown);
            ASSERT_TRUE(SettingsEditable());
            ASSERT_TRUE(ScriptEditable());

            LoseDevice(how);

            EXPECT_EQ(Title(), "QUORREL DEVICE DISCONNECTED!");
            EXPECT_FALSE(window->IsItemEnabled(C::SettingsButton));
            EXPECT_FALSE(window->IsItemEnabled(C::ScriptButton));
            EXPECT_FALSE(window->IsItemEnabled(C::SetAndSaveVoltage));
            EXPECT_EQ(window->CurrentPanel(), CQuorrelDlg::StatusPanel);
            EXPECT_TRUE(window->IsChecked(C::StatusButton));
            EXPECT_FALSE(window->Settings().IsComplete());
            EXPECT_FALSE(SettingsEditable());
            EXPECT_EQ(Script().BlockAddress(), 0u) << "the script panel forgot its copy";
            EXPECT_FALSE(ScriptEditable());

            bus.Plug(device);
            window->DeviceChanged();
            Drain();
            ASSERT_NE(window->Connection(), nullptr);
            EXPECT_TRUE(window->IsItemEnabled(C::SettingsButton));
            EXPECT_TRUE(window->IsItemEnabled(C::ScriptButton));

            // The first click on either panel reads its block afresh and opens it.
            for (int button : {shown, shown == C::ScriptButton ? C::SettingsButton : C::ScriptButton})
            {
                // Counted from before the click, so the reads it causes are all included: a block
                // of 64 bytes at 16 bytes a read makes four.
                const size_t from = WrittenCount();
                ShowPanel(button);
                EXPECT_EQ(Written(from, 1).size(), 4u) << "four reads of the panel's block";
            }
            EXPECT_TRUE(SettingsEditable());
            EXPECT_TRUE(ScriptEditable());
            EXPECT_TRUE(boxes.shown.empty());
            // Dropping the window keeps its panels and copies out of the next round, which starts
            // again with StartAndDrain.
            window.reset();
        }
    }
}

TEST_F(DisconnectedState, AScriptCopyFromTheLostDeviceIsNeverWrittenToTheNextOne)
{
    // The second supply is unplugged before the window starts, which leaves `device` as the one to
    // connect to.
    const int other = bus.AddPowerSupply();
    bus.Unplug(other);
    StartAndDrain();
    ShowPanel(C::ScriptButton);
    ASSERT_TRUE(ScriptEditable());
    // The range runs from 0x3C00 to 0x3FBF, ending just below the parameter block at 0x3FC0.
    const std::vector<uint8_t> script = bus.PowerSupply(other).ReadMemory(0x3C00, 0x3C0);

    // Another power supply takes the first one's place before any poll.
    bus.Unplug(device);
    bus.Plug(other);
    window->DeviceChanged();
    Drain();
    ASSERT_NE(window->Connection(), nullptr);
    // Taken after the drain, so the traffic of connecting to the second supply is not counted as
    // part of the save.
    const size_t before = bus.WrittenReports(other).size();

    // Called directly instead of through the button, so the test does not rest on the button being
    // disabled.
    Script().OnSaveChanges();

    const auto sent = bus.WrittenReports(other);
    for (size_t i = before; i < sent.size(); ++i)
    {
        EXPECT_NE(sent[i][0], CmdMemoryErase);
        EXPECT_NE(sent[i][0], CmdMemoryWrite);
    }
    EXPECT_EQ(bus.PowerSupply(other).ReadMemory(0x3C00, 0x3C0), script);
}
