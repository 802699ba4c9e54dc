// quorrel: the programmer and live monitor on the real HID bus.

#include <QApplication>

#include "device/hid/linux/UdevHidBus.h"
#include "ui/CQuorrelApp.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Wayland compositors find the window's menu entry and icon by this name.
    QApplication::setDesktopFileName(QStringLiteral(QUORREL_APP_ID));
    UdevHidBus bus;
    CQuorrelApp quorrel(bus);
    quorrel.InitInstance();
    return 0;
}
