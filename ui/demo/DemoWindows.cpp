#include "ui/demo/DemoWindows.h"

#include <algorithm>
#include <optional>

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
    : m_mainWindow(bus, clock), m_deviceWindow(bus, device)
{
    QObject::connect(&m_mainWindow, &QDialog::finished, qApp, &QCoreApplication::quit);
}

void DemoWindows::Show()
{
    m_mainWindow.OnInitDialog();
    m_mainWindow.setWindowModality(Qt::NonModal);
    // The main window's frame goes to the screen's corner: a window not yet
    // shown is moved frame and all.
    m_mainWindow.move(Available().topLeft() + QPoint(Gap, Gap));
    m_mainWindow.show();
    PlaceDeviceWindow();
    m_deviceWindow.show();

    auto* look = new QTimer(&m_deviceWindow);
    look->setInterval(FrameLookMs);
    QObject::connect(look, &QTimer::timeout, look, [this, look, looks = 0]() mutable {
        const bool framed = Decorations(m_mainWindow) && Decorations(m_deviceWindow);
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
    const std::optional<QMargins> deviceDecorations = Decorations(m_deviceWindow);
    const QMargins decorations = deviceDecorations.value_or(mainDecorations);
    const QRect mainFrame = m_mainWindow.geometry().marginsAdded(mainDecorations);
    const QSize deviceSize = m_deviceWindow.size().expandedTo(m_deviceWindow.sizeHint());
    const QRect place = BesideOnScreen(mainFrame, deviceSize.grownBy(decorations), Available());
    m_deviceWindow.move(place.topLeft()); // a window's position is its frame's
}

QRect DemoWindows::BesideOnScreen(const QRect& anchor, const QSize& size, const QRect& screen)
{
    int x = anchor.right() + 1 + Gap;
    if (x + size.width() > screen.right() + 1)
        x = anchor.left() - Gap - size.width();
    if (x < screen.left())
        x = screen.right() + 1 - size.width();
    x = std::max(x, screen.left());
    const int y = std::clamp(anchor.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}
