#include "ui/demo/DemoWindows.h"

#include <algorithm>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace
{
constexpr int Gap = 16; // between the two frames, and from the screen's edge
// A usual title bar and border, for as long as the real ones are not known.
const QMargins AssumedDecorations(8, 32, 8, 8);
// A window manager frames a window some time after it is shown; the device
// window is placed again once both frames are known, looked for this often.
// The looks end as soon as both are framed; a window manager on a busy
// machine can take seconds, and without one the looks end after 30 s.
constexpr int FrameLookMs = 50;
constexpr int FrameLooks = 600;

// The window's decorations, once the window manager has added them.
std::optional<QMargins> Decorations(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    if (frame.size() == client.size())
        return std::nullopt;
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}
} // namespace

DemoWindows::DemoWindows(SimulatedHidBus& bus, int device, Clock& clock)
    : m_bus(bus), m_device(device), m_mainWindow(bus, clock)
{
    // The device's voltages are the device window's from the start, though
    // the window itself comes after the main window.
    SimulatedDeviceWindow::SetStartVoltages(bus, device);
    QObject::connect(&m_mainWindow, &QDialog::finished, qApp, &QCoreApplication::quit);
    // The device window may be closed; the main window's context menu opens
    // it again.
    auto* reopen = new QAction(QStringLiteral("Simulated device"), &m_mainWindow);
    QObject::connect(reopen, &QAction::triggered, &m_mainWindow, [this] { ShowDeviceWindow(); });
    m_mainWindow.addAction(reopen);
}

SimulatedDeviceWindow& DemoWindows::DeviceWindow()
{
    if (m_deviceWindowDue)
        ShowDeviceWindowFirst();
    if (!m_deviceWindow)
        m_deviceWindow = std::make_unique<SimulatedDeviceWindow>(m_bus, m_device);
    return *m_deviceWindow;
}

void DemoWindows::ShowDeviceWindow()
{
    SimulatedDeviceWindow& window = DeviceWindow();
    if (!window.isVisible())
        PlaceDeviceWindow();
    window.showNormal();
    window.raise();
    window.activateWindow();
}

void DemoWindows::Show()
{
    m_mainWindow.OnInitDialog(CQuorrelDlg::FirstBlockReads::AfterShow);
    m_mainWindow.setWindowModality(Qt::NonModal);
    // The main window's frame goes to the screen's corner: a window not yet
    // shown is moved frame and all.
    m_mainWindow.move(Available().topLeft() + QPoint(Gap, Gap));
    m_mainWindow.show();
    // The device window is built and shown a turn of the event loop later,
    // once the main window's mapping has gone out to the window system: the
    // main window does not wait for a second window.
    m_deviceWindowDue = true;
    QTimer::singleShot(0, &m_mainWindow, [this] {
        if (!m_deviceWindowDue)
            return; // a caller has had it shown already
        QGuiApplication::sync();
        ShowDeviceWindowFirst();
    });
}

void DemoWindows::ShowDeviceWindowFirst()
{
    m_deviceWindowDue = false;
    SimulatedDeviceWindow& window = DeviceWindow();
    // A window not yet shown has Qt's default size (640x480), larger than the
    // device window will be; it is placed at the size its layout gives it.
    window.adjustSize();
    PlaceDeviceWindow();
    window.show();

    auto* look = new QTimer(&window);
    look->setInterval(FrameLookMs);
    QObject::connect(look, &QTimer::timeout, look, [this, look, looks = 0]() mutable {
        const bool framed = Decorations(m_mainWindow) && Decorations(*m_deviceWindow);
        if (framed)
            PlaceDeviceWindow();
        if (framed || ++looks == FrameLooks)
            look->deleteLater();
    });
    look->start();
}

QRect DemoWindows::Available() const
{
    QScreen* screen = m_mainWindow.screen() ? m_mainWindow.screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

void DemoWindows::PlaceDeviceWindow()
{
    const QMargins mainDecorations = Decorations(m_mainWindow).value_or(AssumedDecorations);
    const std::optional<QMargins> deviceDecorations = Decorations(*m_deviceWindow);
    const QMargins decorations = deviceDecorations.value_or(mainDecorations);
    const QRect mainFrame = m_mainWindow.geometry().marginsAdded(mainDecorations);
    const QSize deviceSize = m_deviceWindow->size().expandedTo(m_deviceWindow->sizeHint());
    const QRect place = BesideOnScreen(mainFrame, deviceSize.grownBy(decorations), Available());
    m_deviceWindow->move(place.topLeft()); // a window's position is its frame's
}

QRect DemoWindows::BesideOnScreen(const QRect& anchor, const QSize& size, const QRect& screen)
{
    // Kept on the screen where it fits on it, which may narrow the gap.
    const auto onScreen = [&](QPoint at) {
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
        return QRect(at, size);
    };
    const QRect places[] = {
        onScreen({anchor.right() + 1 + Gap, anchor.top()}),            // right
        onScreen({anchor.left() - Gap - size.width(), anchor.top()}),  // left
        onScreen({anchor.left(), anchor.bottom() + 1 + Gap}),          // below
        onScreen({anchor.left(), anchor.top() - Gap - size.height()}), // above
    };
    // The first place that leaves the anchor uncovered; on a screen with no
    // room for that, the one that covers the least of it.
    const auto covered = [&](const QRect& place) {
        const QRect common = place.intersected(anchor);
        return common.isEmpty() ? 0LL : static_cast<long long>(common.width()) * common.height();
    };
    const QRect* best = &places[0];
    for (const QRect& place : places)
        if (covered(place) < covered(*best))
            best = &place;
    return *best;
}
