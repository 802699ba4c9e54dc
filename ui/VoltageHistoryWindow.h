#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QWidget>

#include "model/VoltageHistory.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QKeyEvent;
class QLineSeries;
class QValueAxis;

// The "Voltage history" window: the input, ignition and output voltage of the
// last hour as lines over the time of day, and the ignition thresholds of the
// parameter block as dashed lines while the block is known. It only shows
// what the main window hands it; nothing is asked of the device for it.
// Escape closes it.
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

    // The first piece of the line: the one the legend names.
    QLineSeries* Series(Line line) const { return m_pieces[line].front(); }
    // The pieces a line is drawn in, oldest first: one for each stretch of
    // the history, so that no line crosses a time the device was away.
    const std::vector<QLineSeries*>& Pieces(Line line) const { return m_pieces[line]; }
    QChart* Chart() const { return m_chart; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineSeries* AddPiece(Line line);
    void SetPieceCount(Line line, size_t count);

    QChart* m_chart;
    QChartView* m_view;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_voltsAxis;
    std::vector<QLineSeries*> m_pieces[LineCount]; // never empty; owned by the chart
};

// What the module gives the programs (VoltageHistoryModule), which know the
// window only as a widget and link nothing of it: a new window, a child of
// parent; and ShowHistory on a window it made.
extern "C" Q_DECL_EXPORT QWidget* NewVoltageHistoryWindow(QWidget* parent);
extern "C" Q_DECL_EXPORT void ShowVoltageHistory(QWidget* window, const VoltageHistory& history, uint64_t nowMs,
                                                 std::optional<IgnitionLimits> limits);
