// Input delivered the way the window system delivers it: to a window, where
// modality, focus and default buttons decide what it reaches.

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "device/QuorrelProtocol.h"
#include "tests/ui/UiFixture.h"
#include "ui/demo/DemoWindows.h"
#include "ui/demo/SimulatedDeviceWindow.h"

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
// Whether a window of `size` fits on `screen` somewhere outside `anchor`:
// wholly to one side of it.
bool RoomOutside(const QRect& anchor, const QSize& size, const QRect& screen)
{
    const bool fitsAcross = size.width() <= screen.width();
    const bool fitsDown = size.height() <= screen.height();
    return (fitsDown &&
            (screen.right() - anchor.right() >= size.width() || anchor.left() - screen.left() >= size.width())) ||
           (fitsAcross &&
            (screen.bottom() - anchor.bottom() >= size.height() || anchor.top() - screen.top() >= size.height()));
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

// Where the two go on the test screen, in device-independent pixels: at the
// usual scale the screen is too narrow for both side by side; the ctest
// ui_demo_windows_scaled runs this at QT_SCALE_FACTOR=2 on a tall screen. See
// the placement table below for other screens, and the X acceptance run.
TEST_F(WindowFixture, TheDemosWindowsAreBothOnTheScreen)
{
    // The device window is shown from the event loop after the main window;
    // a caller reaching for it before then has it shown at once, placed the same.
    struct Case
    {
        const char* what;
        bool eventLoopFirst;
    };
    const Case cases[] = {{"reached before the event loop runs", false}, {"shown by the event loop", true}};
    const auto deviceWindowShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](QWidget* window) {
            return dynamic_cast<SimulatedDeviceWindow*>(window) != nullptr && window->isVisible();
        });
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DemoWindows demo(bus, device, clock);
        demo.Show();
        EXPECT_FALSE(deviceWindowShown()) << "not before the main window's mapping has gone out";
        if (c.eventLoopFirst)
        {
            ASSERT_TRUE(ProcessEventsUntil(deviceWindowShown));
        }
        const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
        EXPECT_DOUBLE_EQ(demo.MainWindow().devicePixelRatioF(), scale);
        const QRect screen = demo.MainWindow().screen()->availableGeometry();
        const QRect main = demo.MainWindow().frameGeometry();
        const QRect beside = demo.DeviceWindow().frameGeometry();
        SCOPED_TRACE(testing::Message() << "screen " << screen.width() << "x" << screen.height() << ", main window "
                                        << main.width() << "x" << main.height() << " at " << main.x() << "," << main.y()
                                        << ", device window " << beside.width() << "x" << beside.height() << " at "
                                        << beside.x() << "," << beside.y());
        EXPECT_TRUE(demo.DeviceWindow().isVisible());
        EXPECT_TRUE(screen.contains(main));
        EXPECT_TRUE(screen.contains(beside));
        ASSERT_TRUE(RoomOutside(main, beside.size(), screen)) << "the test screen has room for both";
        EXPECT_FALSE(main.intersects(beside));
    }
}

// The device holds the device window's voltages from the start, so the first
// status report shows them though the window comes after the main window.
TEST_F(WindowFixture, TheDemosFirstStatusShowsTheDeviceWindowsVoltages)
{
    Supply().SetInputCount(0);
    Supply().SetIgnitionCount(0);
    DemoWindows demo(bus, device, clock);
    demo.Show();
    CQuorrelDlg& main = demo.MainWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return main.windowTitle().startsWith(QStringLiteral("QUORREL ver:")); }));
    EXPECT_EQ(main.ItemText(C::VoltageIn).toStdString(), "12.93");
    EXPECT_EQ(main.ItemText(C::Ignition).toStdString(), "14.02");
    SimulatedDeviceWindow& deviceWindow = demo.DeviceWindow();
    EXPECT_EQ(deviceWindow.findChildren<QDoubleSpinBox*>().at(0)->value(), SimulatedDeviceWindow::StartInputVolts);
    EXPECT_EQ(deviceWindow.findChildren<QDoubleSpinBox*>().at(1)->value(), SimulatedDeviceWindow::StartIgnitionVolts);
}

TEST(DemoPlacement, BesideTheAnchorAndOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(300, 200);
    // The main window's frame and the device window's at twice the scale, in
    // device-independent pixels.
    const QRect scaledMain(16, 16, 575, 568);
    const QSize scaledDevice(208, 124);
    struct Case
    {
        const char* what;
        QRect screen;
        QRect anchor;
        QSize size;
        QPoint expected;
        bool room; // for the window outside the anchor
    };
    const Case cases[] = {
        {"room on the right", screen, QRect(16, 16, 700, 600), size, QPoint(16 + 700 + 16, 16), true},
        {"room on the left only", screen, QRect(1000, 50, 580, 600), size, QPoint(1000 - 16 - 300, 50), true},
        {"room below only", screen, QRect(100, 50, 1400, 600), size, QPoint(100, 50 + 600 + 16), true},
        {"room below, narrower than the gap", screen, QRect(0, 0, 1600, 790), size, QPoint(0, 1000 - 200), true},
        {"room above only", screen, QRect(0, 400, 1600, 600), size, QPoint(0, 400 - 16 - 200), true},
        {"no room: where it covers the least", screen, QRect(100, 100, 1400, 800), QSize(300, 250),
         QPoint(100, 1000 - 250), false},
        {"the anchor low on the screen", screen, QRect(16, 900, 700, 600), size, QPoint(16 + 700 + 16, 1000 - 200),
         true},
        {"the anchor above the screen", screen, QRect(16, -40, 700, 600), size, QPoint(16 + 700 + 16, 0), true},
        {"a second screen right of the first", QRect(1920, 0, 1600, 1000), QRect(1936, 16, 700, 600), size,
         QPoint(1936 + 700 + 16, 16), true},
        {"a 1600x1000 screen at twice the scale: beside, narrower than the gap", QRect(0, 0, 800, 500), scaledMain,
         scaledDevice, QPoint(800 - 208, 16), true},
        {"a 1200x1920 screen at twice the scale: below", QRect(0, 0, 600, 960), scaledMain, scaledDevice,
         QPoint(16, 16 + 568 + 16), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QRect place = DemoWindows::BesideOnScreen(c.anchor, c.size, c.screen);
        EXPECT_EQ(place.topLeft(), c.expected);
        EXPECT_EQ(place.size(), c.size);
        EXPECT_TRUE(c.screen.contains(place));
        EXPECT_EQ(RoomOutside(c.anchor, c.size, c.screen), c.room);
        if (c.room)
        {
            EXPECT_FALSE(place.intersects(c.anchor));
        }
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
