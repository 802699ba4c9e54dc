// The window's context menu, opened the way a person opens it: a right click
// anywhere in the window, panels and their controls included, or the Menu key.

#include <algorithm>
#include <functional>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "tests/ui/UiFixture.h"
#include "ui/demo/DemoWindows.h"

namespace
{
namespace C = MainWindowControl;
namespace S = SettingsPanelControl;
namespace P = ScriptPanelControl;
namespace T = StatusPanelControl;

const std::vector<std::string> WindowMenu = {"&About Quorrel...", "Voltage history"};

// The texts of a menu's items, separators left out.
std::vector<std::string> ItemTexts(const QMenu& menu)
{
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            texts.push_back(action->text().toStdString());
    return texts;
}

// A point of `widget` where none of its children lies.
QPoint FreeSpot(const QWidget& widget)
{
    for (int y = 2; y < widget.height(); y += 4)
        for (int x = 2; x < widget.width(); x += 4)
            if (widget.childAt(x, y) == nullptr)
                return {x, y};
    ADD_FAILURE() << "no free spot";
    return {};
}
// The items of the menu that `open` brings up, which is then closed
// unchosen; empty when no menu opened. `choose` picks an item by its text.
std::vector<std::string> MenuOpenedBy(const std::function<void()>& open, const std::string& choose = {})
{
    std::vector<std::string> items;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        items = ItemTexts(*menu);
        for (QAction* action : menu->actions())
            if (!choose.empty() && action->text().toStdString() == choose)
            {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
    open();
    QCoreApplication::processEvents(); // a menu that does not wait for its choice
    return items;
}

// A right click through the window system, on `point` of `widget`.
void RightClick(QWidget* widget, QPoint point)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, widget->mapTo(window, point));
}
void RightClick(QWidget* widget)
{
    RightClick(widget, widget->rect().center());
}
} // namespace

class ContextMenu : public WindowFixture
{
protected:
    void SetUp() override
    {
        StartAndDrain();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The Menu key as the window system hands it over: a context menu event
    // from the keyboard to the window, which Qt gives to the control with the
    // focus.
    void PressMenuKey()
    {
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(window->windowHandle(), &menuKey);
    }

    TemplateDialog* Panel(int button)
    {
        switch (button)
        {
        case C::SettingsButton:
            return window->SettingsPanelWindow();
        case C::ScriptButton:
            return window->ScriptPanelWindow();
        case C::StatusButton:
            return window->StatusPanelWindow();
        default:
            return window.get();
        }
    }
};

TEST_F(ContextMenu, ARightClickAnywhereInTheWindowOpensTheWindowsMenu)
{
    constexpr int Background = -1;
    struct Case
    {
        const char* what;
        int panelButton; // the panel to show; C::MinimizeButton for the window's own controls
        int control;     // in that panel (or the window); Background for a spot without one
    };
    const Case cases[] = {
        {"the window's own area", C::MinimizeButton, Background},
        {"a button of the window", C::MinimizeButton, C::StepUp},
        {"the status panel's area", C::StatusButton, Background},
        {"a read-only box of the status panel", C::StatusButton, T::Mode},
        {"the settings panel's area", C::SettingsButton, Background},
        {"the parameter list", C::SettingsButton, S::ParameterList},
        {"the settings panel's Save", C::SettingsButton, S::Save},
        {"the parameter's description", C::SettingsButton, S::DescriptionText},
        {"the progress bar", C::SettingsButton, S::Progress},
        {"the step list", C::ScriptButton, P::StepList},
        {"a check box of the script panel", C::ScriptButton, P::PlayNextStep},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.panelButton != C::MinimizeButton)
        {
            Click(c.panelButton);
            Drain();
        }
        TemplateDialog* dialog = Panel(c.panelButton);
        ASSERT_TRUE(dialog->isVisible());
        QWidget* target = c.control == Background ? dialog : dialog->Control(c.control);
        ASSERT_NE(target, nullptr);
        const QPoint point = c.control == Background ? FreeSpot(*dialog) : target->rect().center();
        EXPECT_EQ(MenuOpenedBy([&] { RightClick(target, point); }), WindowMenu);
    }
}

TEST_F(ContextMenu, TheBoxesOneTypesIntoKeepTheirEditMenu)
{
    Click(C::ScriptButton);
    Drain();
    const std::pair<const char*, QWidget*> typedInto[] = {
        {"the window's voltage entry", window->Control(C::VoltageEntry)},
        {"a step's output voltage", window->ScriptPanelWindow()->Control(P::OutputVoltage)},
    };
    for (const auto& [what, box] : typedInto)
    {
        SCOPED_TRACE(what);
        const std::vector<std::string> items = MenuOpenedBy([&] { RightClick(box); });
        EXPECT_FALSE(items.empty()) << "a menu opened";
        EXPECT_EQ(std::count(items.begin(), items.end(), "Voltage history"), 0) << "it is the box's own";
    }
}

TEST_F(ContextMenu, TheMenuKeyOpensItWhereverTheFocusIs)
{
    Click(C::SettingsButton);
    Drain();
    const std::pair<const char*, QWidget*> focused[] = {
        {"a button of the window", window->Control(C::PowerSwitch)},
        {"the settings panel's Save", window->SettingsPanelWindow()->Control(S::Save)},
        {"the parameter list", window->SettingsPanelWindow()->Control(S::ParameterList)},
    };
    for (const auto& [what, control] : focused)
    {
        SCOPED_TRACE(what);
        window->activateWindow(); // the last menu took the activation with it
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(MenuOpenedBy([&] { PressMenuKey(); }), WindowMenu);
    }
}

TEST_F(ContextMenu, AProgramBuiltOnTheWindowAddsItsOwnItems)
{
    QAction extra(QStringLiteral("Extra item"));
    int triggered = 0;
    QObject::connect(&extra, &QAction::triggered, [&] { ++triggered; });
    window->addAction(&extra);
    Click(C::SettingsButton);
    Drain();
    QWidget* save = window->SettingsPanelWindow()->Control(S::Save);

    std::vector<std::string> withExtra = WindowMenu;
    withExtra.push_back("Extra item");
    EXPECT_EQ(MenuOpenedBy([&] { RightClick(save); }), withExtra);
    EXPECT_EQ(triggered, 0) << "closed without a choice";

    EXPECT_EQ(MenuOpenedBy([&] { RightClick(save); }, "Extra item"), withExtra);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window's own items were not run";
    EXPECT_EQ(window->VoltageHistoryView(), nullptr);
}

TEST_F(WindowFixture, TheDemosMenuOpensTheClosedDeviceWindowAgain)
{
    DemoWindows demo(bus, device, clock);
    demo.Show();
    CQuorrelDlg& main = demo.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    SimulatedDeviceWindow& deviceWindow = demo.DeviceWindow();
    ASSERT_TRUE(deviceWindow.isVisible());
    const QRect placed = deviceWindow.frameGeometry();
    QWidget* target = main.Control(C::StepUp);

    deviceWindow.close();
    ASSERT_FALSE(deviceWindow.isVisible());
    std::vector<std::string> demoMenu = WindowMenu;
    demoMenu.push_back("Simulated device");
    EXPECT_EQ(MenuOpenedBy([&] { RightClick(target); }), demoMenu);
    EXPECT_FALSE(deviceWindow.isVisible()) << "closed without a choice";

    EXPECT_EQ(MenuOpenedBy([&] { RightClick(target); }, "Simulated device"), demoMenu);
    EXPECT_TRUE(deviceWindow.isVisible());
    EXPECT_FALSE(deviceWindow.frameGeometry().intersects(main.frameGeometry()));
    EXPECT_EQ(deviceWindow.frameGeometry(), placed) << "where it was placed at the start";
}
