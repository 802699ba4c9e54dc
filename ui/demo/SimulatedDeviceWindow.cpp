/*
 * Shows a plug button and two voltage boxes and passes each change straight on to the simulated
 * device. Volts are rounded to a one-byte count on the way, so the device moves in steps. The plug
 * state is not stored here: the button asks the bus, switches it, and the label and caption are
 * redrawn from the bus's answer.
 */
#include "ui/demo/SimulatedDeviceWindow.h"

#include <algorithm>
#include <cmath>

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "sim/SimulatedHidBus.h"

namespace
{
// Input and ignition voltages travel as counts of 0.1558 V.
constexpr double VoltsPerCount = 0.1558;
constexpr double HighestVolts = 255 * VoltsPerCount;

uint8_t VoltsToCount(double volts)
{
    // Rounds to the nearest count: 12.93 V / 0.1558 is 82.99, so 83. The clamp comes before the
    // cast because 256 would wrap to 0 in a byte.
    return static_cast<uint8_t>(std::clamp(std::lround(volts / VoltsPerCount), 0L, 255L));
}

void SetVoltages(SimulatedHidBus& bus, int device, double input, double ignition)
{
    bus.PowerSupply(device).SetInputCount(VoltsToCount(input));
    bus.PowerSupply(device).SetIgnitionCount(VoltsToCount(ignition));
}

QDoubleSpinBox* VoltageBox(double volts)
{
    auto* box = new QDoubleSpinBox;
    box->setRange(0, HighestVolts);
    box->setDecimals(2);
    // One step is about one count: 12.93 V becomes 13.09 V at two decimals, which takes the count
    // from 83 to 84.
    box->setSingleStep(VoltsPerCount);
    box->setSuffix(QStringLiteral(" V"));
    box->setValue(volts);
    return box;
}
} // namespace

SimulatedDeviceWindow::SimulatedDeviceWindow(SimulatedHidBus& bus, int device, QWidget* parent)
    : QWidget(parent, Qt::Window), m_bus(bus), m_device(device), m_plugButton(new QPushButton), m_plugState(new QLabel),
      m_input(VoltageBox(StartInputVolts)), m_ignition(VoltageBox(StartIgnitionVolts))
{
    setWindowTitle(QStringLiteral("Simulated device"));
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("USB:"), m_plugState);
    layout->addRow(QString(), m_plugButton);
    layout->addRow(QStringLiteral("Input voltage:"), m_input);
    layout->addRow(QStringLiteral("Ignition voltage:"), m_ignition);
    connect(m_plugButton, &QPushButton::clicked, this, [this] { TogglePlugged(); });
    connect(m_input, &QDoubleSpinBox::valueChanged, this, [this](double volts) { SetInputVolts(volts); });
    connect(m_ignition, &QDoubleSpinBox::valueChanged, this, [this](double volts) { SetIgnitionVolts(volts); });
    // The boxes got their values before their signals were connected, so nothing has been sent
    // yet; this brings the device in line with what they show.
    SetVoltages(m_bus, m_device, m_input->value(), m_ignition->value());
    ShowPlugState();
}

void SimulatedDeviceWindow::SetStartVoltages(SimulatedHidBus& bus, int device)
{
    SetVoltages(bus, device, StartInputVolts, StartIgnitionVolts);
}

void SimulatedDeviceWindow::TogglePlugged()
{
    if (m_bus.IsPlugged(m_device))
        m_bus.Unplug(m_device);
    else
        m_bus.Plug(m_device);
    ShowPlugState();
}

void SimulatedDeviceWindow::SetInputVolts(double volts)
{
    m_bus.PowerSupply(m_device).SetInputCount(VoltsToCount(volts));
}

void SimulatedDeviceWindow::SetIgnitionVolts(double volts)
{
    m_bus.PowerSupply(m_device).SetIgnitionCount(VoltsToCount(volts));
}

void SimulatedDeviceWindow::ShowPlugState()
{
    const bool plugged = m_bus.IsPlugged(m_device);
    m_plugState->setText(plugged ? QStringLiteral("plugged in") : QStringLiteral("unplugged"));
    m_plugButton->setText(plugged ? QStringLiteral("Unplug") : QStringLiteral("Plug in"));
}
