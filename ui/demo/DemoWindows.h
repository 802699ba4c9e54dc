#pragma once

#include <memory>

#include <QRect>

#include "sim/SimulatedHidBus.h"
#include "ui/CQuorrelDlg.h"
#include "ui/demo/SimulatedDeviceWindow.h"

// The demo's two windows: the programmer's main window on the simulated bus
// and the "Simulated device" window beside it. Unlike the programmer, the
// demo runs its main window modeless, so that the device window takes clicks
// while the main window is open; closing the main window ends the demo, and
// the main window's context menu item "Simulated device" opens the device
// window again after it was closed.
class DemoWindows
{
public:
    DemoWindows(SimulatedHidBus& bus, int device, Clock& clock = Clock::System());

    // Initialises and shows the main window, then, from the event loop once
    // the main window's mapping has gone out, the device window beside it.
    void Show();

    // Shows the device window, placed beside the main window again if it was
    // closed, and brings it to the front.
    void ShowDeviceWindow();

    CQuorrelDlg& MainWindow() { return m_mainWindow; }
    // The device window, built when first asked for. Once Show() has run it
    // is shown beside the main window, even before the event loop has come
    // to it: a caller sees the windows as Show() leaves them.
    SimulatedDeviceWindow& DeviceWindow();

    // Where a window of `size` (frame included) goes beside `anchor` (a frame)
    // within `screen`, all in device-independent pixels: to its right, else
    // to its left, else below it, else above it; never over the anchor where
    // the screen has room anywhere, else where it covers the least of it;
    // never off the screen where it fits on it.
    static QRect BesideOnScreen(const QRect& anchor, const QSize& size, const QRect& screen);

private:
    QRect Available() const;
    void PlaceDeviceWindow();
    // The device window's first showing, which Show() leaves to the event loop.
    void ShowDeviceWindowFirst();

    SimulatedHidBus& m_bus;
    int m_device;
    CQuorrelDlg m_mainWindow;
    std::unique_ptr<SimulatedDeviceWindow> m_deviceWindow;
    bool m_deviceWindowDue = false; // Show() has run; the device window has not been shown yet
};
