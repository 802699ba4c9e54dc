#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class SimulatedHidBus;

// A small window beside the main window of the demo: unplugs and replugs
// the simulated power supply and moves its input and ignition voltage, so
// that reconnection and the live status can be tried by hand.
class SimulatedDeviceWindow : public QWidget
{
public:
    // Sets the device's voltages to the ones the window starts with.
    SimulatedDeviceWindow(SimulatedHidBus& bus, int device, QWidget* parent = nullptr);

    // The voltages the window starts with, given to the device before the
    // window is built: a program that builds the window later gets the same
    // first status report.
    static constexpr double StartInputVolts = 12.93;
    static constexpr double StartIgnitionVolts = 14.02;
    static void SetStartVoltages(SimulatedHidBus& bus, int device);

    void TogglePlugged();
    void SetInputVolts(double volts);
    void SetIgnitionVolts(double volts);

private:
    void ShowPlugState();

    SimulatedHidBus& m_bus;
    int m_device;
    QPushButton* m_plugButton;
    QLabel* m_plugState;
    QDoubleSpinBox* m_input;
    QDoubleSpinBox* m_ignition;
};
