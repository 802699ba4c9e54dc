#include "ui/demo/DemoWindows.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>

namespace
{
constexpr int Gap = 16; // between the two frames, and from the screen's edge
// A usual title bar and border, for as long as the real ones are not known.
const QMargins AssumedDecorations(8, 32, 8, 8);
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
    // Both windows are placed by the demo, frames included, so that neither
    // depends on where the window manager would put the first.
    QScreen* screen = m_mainWindow.screen() ? m_mainWindow.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QPoint mainCorner = available.topLeft() + QPoint(Gap, Gap);
    m_mainWindow.move(mainCorner); // the frame's corner
    m_mainWindow.show();

    // A window manager adds its decorations only after the window is shown;
    // until Qt hears of them, room is kept for a usual title bar and border.
    const QRect frame = m_mainWindow.frameGeometry();
    const QRect client = m_mainWindow.geometry();
    const bool framed = frame.size() != client.size();
    const QMargins decorations = framed ? QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                                   frame.right() - client.right(), frame.bottom() - client.bottom())
                                        : AssumedDecorations;
    const QRect mainFrame = framed ? frame : QRect(mainCorner, client.size().grownBy(decorations));
    const QSize deviceSize = m_deviceWindow.sizeHint().expandedTo(m_deviceWindow.minimumSizeHint());
    const QSize deviceFrame = deviceSize.grownBy(decorations);
    m_deviceWindow.move(BesideOnScreen(mainFrame, deviceFrame, available).topLeft());
    m_deviceWindow.show();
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
