// quorrel-demo: the programmer's window on a simulated power supply, with a
// "Simulated device" window to unplug, replug and change its voltages.

#include <QApplication>

#include "sim/SimulatedHidBus.h"
#include "ui/demo/DemoWindows.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrel"));

    SimulatedHidBus bus;
    const int device = bus.AddPowerSupply();
    DemoWindows windows(bus, device);
    windows.Show();
    return QApplication::exec();
}
