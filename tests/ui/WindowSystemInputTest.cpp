// Input delivered the way the window system delivers it: to a window, where
// modality, focus and default buttons decide what it reaches.

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "device/QuorrelProtocol.h"
#include "tests/ui/UiFixture.h"
#include "ui/demo/DemoWindows.h"

namespace
{
namespace C = MainWindowControl;
namespace P = ScriptPanelControl;
namespace S = SettingsPanelControl;

void ClickThroughWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

size_t FactoryDefaultCommands(const SimulatedHidBus& bus, int device)
{
    size_t count = 0;
    for (const auto& report : bus.WrittenReports(device))
        count += report.size() > 1 && report[0] == CmdControl && report[1] == CtlFactoryDefaults;
    return count;
}
} // namespace

TEST_F(WindowFixture, TheDemosDeviceWindowTakesClicksWhileTheMainWindowIsOpen)
{
    DemoWindows demo(bus, device, clock);
    demo.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&demo.DeviceWindow()));
    auto* plug = demo.DeviceWindow().findChild<QPushButton*>();
    ASSERT_NE(plug, nullptr);

    ClickThroughWindow(plug);

    EXPECT_FALSE(bus.IsPlugged(device)) << "the click reached the device window";
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return demo.MainWindow().windowTitle() == QStringLiteral("QUORREL DEVICE DISCONNECTED!"); }));
    ClickThroughWindow(plug);
    EXPECT_TRUE(bus.IsPlugged(device));
}

TEST_F(WindowFixture, TheDemosDeviceWindowTakesClicksWhileTheMainWindowShowsADialog)
{
    InstallMessageBoxes(nullptr); // the real boxes; the fixture's go back when it ends
    DemoWindows demo(bus, device, clock);
    demo.Show();
    CQuorrelDlg& main = demo.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&demo.DeviceWindow()));
    auto* plug = demo.DeviceWindow().findChild<QPushButton*>();
    ASSERT_NE(plug, nullptr);

    struct Case
    {
        const char* what;
        std::function<void()> open; // runs the dialog's own event loop until it is closed
    };
    const Case cases[] = {
        {"the load defaults question", [&] { main.SettingsPanelWindow()->ButtonControl(S::LoadDefaults)->click(); }},
        {"the About box", [&] { main.OnSysCommand(DialogCommand::AboutBox); }},
        {"the sleep dialog", [&] { main.ScriptPanelWindow()->ButtonControl(P::Sleep)->click(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(bus.IsPlugged(device));
        const int panel = main.CurrentPanel();
        QWidget* dialog = nullptr;
        bool unplugged = false;
        QTimer::singleShot(0, [&] {
            dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || dialog == &main)
                return;
            ClickThroughWindow(plug);
            unplugged = !bus.IsPlugged(device);
            // The main window itself waits for the dialog.
            ClickThroughWindow(main.ButtonControl(C::MinimizeButton));
            dialog->close();
        });

        c.open();

        ASSERT_NE(dialog, nullptr) << "a dialog opened";
        EXPECT_NE(dialog, &main);
        EXPECT_TRUE(unplugged) << "the click on Unplug reached the device window";
        EXPECT_EQ(main.CurrentPanel(), panel) << "the click on the main window did not";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog closed";
        if (!bus.IsPlugged(device))
            demo.DeviceWindow().TogglePlugged();
    }
    EXPECT_EQ(FactoryDefaultCommands(bus, device), 0u);
}

// Where the two go on a screen too narrow for both (the test screen) and
// on wide ones: see the placement table below and the X acceptance run.
TEST_F(WindowFixture, TheDemosWindowsAreBothOnTheScreen)
{
    DemoWindows demo(bus, device, clock);
    demo.Show();
    const QRect screen = demo.MainWindow().screen()->availableGeometry();
    const QRect main = demo.MainWindow().frameGeometry();
    const QRect beside = demo.DeviceWindow().frameGeometry();
    EXPECT_TRUE(screen.contains(main));
    EXPECT_TRUE(screen.contains(beside));
}

TEST(DemoPlacement, BesideTheAnchorAndOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(300, 200);
    struct Case
    {
        const char* what;
        QRect anchor;
        QPoint expected;
    };
    const Case cases[] = {
        {"room on the right", QRect(16, 16, 700, 600), QPoint(16 + 700 + 16, 16)},
        {"room on the left only", QRect(1000, 50, 580, 600), QPoint(1000 - 16 - 300, 50)},
        {"room on neither side", QRect(100, 50, 1400, 600), QPoint(1600 - 300, 50)},
        {"the anchor low on the screen", QRect(16, 900, 700, 600), QPoint(16 + 700 + 16, 1000 - 200)},
        {"the anchor above the screen", QRect(16, -40, 700, 600), QPoint(16 + 700 + 16, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QRect place = DemoWindows::BesideOnScreen(c.anchor, size, screen);
        EXPECT_EQ(place.topLeft(), c.expected);
        EXPECT_EQ(place.size(), size);
        EXPECT_TRUE(screen.contains(place));
    }
}

TEST_F(WindowFixture, EnterOnTheLoadDefaultsQuestionCancels)
{
    StartAndDrain();
    InstallMessageBoxes(nullptr); // the real boxes; the fixture's go back when it ends
    const std::vector<uint8_t> block = Supply().ReadMemory(0x3FC0, 64);
    QString asked;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        asked = box->text();
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });

    window->SettingsPanelWindow()->ButtonControl(S::LoadDefaults)->click();

    EXPECT_EQ(asked, QStringLiteral("Are you sure you want to load defaults?"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Enter closed the box";
    EXPECT_EQ(FactoryDefaultCommands(bus, device), 0u);
    EXPECT_EQ(Supply().ReadMemory(0x3FC0, 64), block);
}
