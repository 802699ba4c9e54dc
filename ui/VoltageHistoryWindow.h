#pragma once

#include <cstdint>
#include <optional>

#include <QWidget>

#include "model/VoltageHistory.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The "Voltage history" window: the input, ignition and output voltage of the
// last hour as lines over the time of day, and the ignition thresholds of the
// parameter block as dashed lines once the block has been read. It only shows
// what the main window hands it; nothing is asked of the device for it.
class VoltageHistoryWindow : public QWidget
{
public:
    enum Line
    {
        VoltageInLine,
        IgnitionLine,
        VoltageOutLine,
        IgnitionHighLine,
        IgnitionLowLine,
        LineCount,
    };

    explicit VoltageHistoryWindow(QWidget* parent);

    // Draws the history anew. nowMs is the present on the history's clock;
    // each sample is placed that much before the present time of day.
    void ShowHistory(const VoltageHistory& history, uint64_t nowMs, std::optional<IgnitionLimits> limits);

    QLineSeries* Series(Line line) const { return m_series[line]; }
    QChart* Chart() const { return m_chart; }

private:
    QChart* m_chart;
    QChartView* m_view;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_voltsAxis;
    QLineSeries* m_series[LineCount];
};
