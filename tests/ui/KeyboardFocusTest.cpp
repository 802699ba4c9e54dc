// The keyboard focus while a panel reads its block: the controls it disables
// meanwhile get the focus back once the block is in, driven by real keys.

#include <functional>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/UiFixture.h"

namespace
{
namespace C = MainWindowControl;
namespace S = SettingsPanelControl;
namespace P = ScriptPanelControl;
} // namespace

class KeyboardFocus : public WindowFixture
{
protected:
    void SetUp() override
    {
        StartAndDrain();
        window->show();
        window->activateWindow();
        // QApplication::focusWidget() gives null while none of the program's windows is active, so
        // the focus checks below would mean nothing without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A key as the window system delivers it: to the window, which hands it
    // to the control with the focus.
    void Type(int key) { QTest::keyClick(window->windowHandle(), static_cast<Qt::Key>(key)); }

    CPanelSettings& Settings() { return *window->SettingsPanelWindow(); }
    CPanelScripts& Script() { return *window->ScriptPanelWindow(); }
};

TEST_F(KeyboardFocus, ReturnsToTheControlThatHadItWhenTheBlockIsReadAgain)
{
    struct Case
    {
        const char* what;
        int panelButton;
        // Called only once the panel is open and its block read, since the control must be enabled
        // to take the focus.
        std::function<QWidget*()> prepare; // gives the control that gets the focus
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"Down in the step list to step 5, in the next block",
         C::ScriptButton,
         [this] { return Script().Control(P::StepList); },
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}},
        {"Space on the settings panel's Save",
         C::SettingsButton,
         [this] {
             QComboBox* list = Settings().m_parameterList;
             list->setCurrentIndex(list->findText("Ignition HIGH limit")); // saved as it was read
             return Settings().Control(S::Save);
         },
         {Qt::Key_Space}},
        {"Space on the main window's \"Set and save VOut\"",
         C::StatusButton,
         [this] {
             window->SetItemText(C::VoltageEntry, "12");
             return window->Control(C::SetAndSaveVoltage);
         },
         {Qt::Key_Space}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Click(c.panelButton);
        Drain();
        QWidget* control = c.prepare();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        const size_t from = WrittenCount();

        for (int key : c.keys)
            Type(key);
        // The read is still under way here, because its answers are taken in by the Drain below.
        // Disabling the control is what makes it lose the focus.
        ASSERT_FALSE(control->isEnabled()) << "the keys started a read of the block";
        EXPECT_NE(QApplication::focusWidget(), control);
        EXPECT_EQ(Written(from, 1).back(), std::vector<uint8_t>{0xA1}) << "the last command reads memory";

        Drain();
        EXPECT_TRUE(control->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_TRUE(boxes.shown.empty());
    }
    // Four Downs from the first step select index 4, which is step 5. A block holds four steps in
    // 0x40 bytes, so that step opens the block at 0x3C00 + 0x40 = 0x3C40. The earlier presses must
    // not start a read: a disabled list would take no further keys. The selection also has to
    // outlast the two cases run on other panels.
    EXPECT_EQ(Script().SelectedStep(), 4);
    EXPECT_EQ(Script().BlockAddress(), 0x3C40u);
}

TEST_F(KeyboardFocus, StaysWhereThePersonPutItWhileTheBlockWasRead)
{
    Click(C::ScriptButton);
    Drain();
    QWidget* steps = Script().Control(P::StepList);
    steps->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 4; ++press)
        Type(Qt::Key_Down);
    ASSERT_FALSE(steps->isEnabled());
    // Where the focus went by itself when the list was disabled. Tab has to lead away from it, so
    // that `chosen` is the person's own choice and not this automatic one.
    QWidget* taken = QApplication::focusWidget();

    Type(Qt::Key_Tab);
    QWidget* chosen = QApplication::focusWidget();
    ASSERT_NE(chosen, taken) << "Tab moved the focus on";
    Drain();

    // The list could take the focus again by now, so finding it still on `chosen` shows that it
    // was left there on purpose.
    EXPECT_TRUE(steps->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), chosen);
}
