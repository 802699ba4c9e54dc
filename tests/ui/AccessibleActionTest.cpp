// What assistive technology (a screen reader, voice or switch control) does
// to a control is an accessible action: "Press" on a push button, "Toggle" on
// a box or a panel button. Each must do what a click does.

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "device/QuorrelProtocol.h"
#include "model/ValueCodecs.h"
#include "tests/ui/UiFixture.h"

namespace
{
namespace C = MainWindowControl;
namespace S = ScriptPanelControl;
using Bytes = std::vector<uint8_t>;

const Bytes StatusRequest = {0x81, 0, 0, 0};

// Does `action` on `control` as the accessibility bridge does, after
// checking that the control offers it.
void DoAccessibleAction(QWidget* control, const QString& action)
{
    ASSERT_NE(control, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(action)) << actions->actionNames().join(", ").toStdString();
    actions->doAction(action);
}

const QString& Press()
{
    return QAccessibleActionInterface::pressAction();
}

const QString& Toggle()
{
    return QAccessibleActionInterface::toggleAction();
}
} // namespace

TEST_F(WindowFixture, ToggleOnAPanelButtonShowsThatPanelAlone)
{
    struct Case
    {
        std::vector<int> toggled; // in this order
        int panel;
    };
    const Case cases[] = {
        {{C::SettingsButton}, CQuorrelDlg::SettingsPanel},
        {{C::ScriptButton}, CQuorrelDlg::ScriptPanel},
        {{C::MinimizeButton}, CQuorrelDlg::NoPanel},
        {{C::SettingsButton, C::StatusButton}, CQuorrelDlg::StatusPanel},
        {{C::StatusButton}, CQuorrelDlg::StatusPanel}, // shown already: it stays, and checked
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.toggled));
        StartAndDrain();
        const int fullHeight = window->TemplateSize().height();
        for (int button : c.toggled)
        {
            DoAccessibleAction(window->Control(button), Toggle());
            Drain();
        }

        EXPECT_EQ(window->height(), c.panel == CQuorrelDlg::NoPanel ? fullHeight - 420 : fullHeight);
        ExpectPanelShown(*window, c.panel, c.toggled.back());
        window.reset();
    }
}

TEST_F(WindowFixture, AccessibleActionsOnTheTopRowSendWhatAClickSends)
{
    struct Case
    {
        int control;
        const QString& action;
        std::vector<Bytes> sent;
        bool checkedAfterNextStatus; // the device's new state, shown by its next report
    };
    // The simulated supply starts with VOut on and the other two off.
    const Case cases[] = {
        {C::AuxOutput, Toggle(), {{0xB1, CtlAuxOutput, 1, 0}}, true},
        {C::PowerSwitch, Toggle(), {{0xB1, CtlPowerSwitch, 1, 0}}, true},
        {C::VOutOn, Toggle(), {{0xB1, CtlMainOutput, 0, 0}}, false},
        {C::SetVoltageVolatile, Press(), {{0xB1, CtlSetOutputVoltage, VoltsToOutputCode(13.5), 0}}, false},
    };
    StartAndDrain();
    window->SetItemText(C::VoltageEntry, QStringLiteral("13.5"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        const size_t before = WrittenCount();
        DoAccessibleAction(window->Control(c.control), c.action);
        EXPECT_EQ(Written(before), c.sent);

        Drain();
        window->OnTimer(CQuorrelDlg::PollTimer);
        Drain();
        EXPECT_EQ(window->IsChecked(c.control), c.checkedAfterNextStatus);
    }
    EXPECT_EQ(Supply().OutputCode(), VoltsToOutputCode(13.5));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, AccessibleActionsOnTheScriptPanelDoWhatAClickDoes)
{
    StartAndDrain();
    Click(C::ScriptButton);
    Drain();
    CPanelScripts& panel = *window->ScriptPanelWindow();
    ASSERT_TRUE(panel.IsItemEnabled(S::GlobalWaitTime)) << "the step is read, and not skipped";

    // Skipping greys the step's fields; the box itself and Save stay usable.
    DoAccessibleAction(panel.Control(S::SkipThisStep), Toggle());
    EXPECT_TRUE(panel.IsChecked(S::SkipThisStep));
    for (int field : {S::OutputVoltage, S::VOutT1State, S::PwsT2Time, S::GlobalWaitTime, S::PlayNextStep})
        EXPECT_FALSE(panel.IsItemEnabled(field)) << "field " << field;
    EXPECT_TRUE(panel.IsItemEnabled(S::SaveChanges));
    DoAccessibleAction(panel.Control(S::SkipThisStep), Toggle());
    EXPECT_FALSE(panel.IsChecked(S::SkipThisStep));
    EXPECT_TRUE(panel.IsItemEnabled(S::GlobalWaitTime));

    const size_t before = WrittenCount();
    DoAccessibleAction(panel.Control(S::StartScript), Press());
    EXPECT_EQ(Written(before), (std::vector<Bytes>{{0xB1, CtlScriptStart, 0, 0}}));
    EXPECT_TRUE(Supply().ScriptRunning());
}

TEST_F(WindowFixture, AStatusReportThatChangesTheOutputsSendsNothing)
{
    StartAndDrain();
    ASSERT_FALSE(window->IsChecked(C::AuxOutput));
    ASSERT_TRUE(window->IsChecked(C::VOutOn));
    // Another program switches the outputs.
    Bytes auxOn = {0xB1, CtlAuxOutput, 1, 0}, vOutOff = {0xB1, CtlMainOutput, 0, 0};
    auxOn.resize(24);
    vOutOff.resize(24);
    Supply().HandleOutputReport(auxOn);
    Supply().HandleOutputReport(vOutOff);

    const size_t before = WrittenCount();
    window->OnTimer(CQuorrelDlg::PollTimer);
    Drain();
    EXPECT_TRUE(window->IsChecked(C::AuxOutput));
    EXPECT_FALSE(window->IsChecked(C::VOutOn));
    EXPECT_EQ(Written(before), std::vector<Bytes>{StatusRequest}) << "only the poll";
    EXPECT_TRUE(Supply().AuxOn());
    EXPECT_FALSE(Supply().VOutOn());
}
