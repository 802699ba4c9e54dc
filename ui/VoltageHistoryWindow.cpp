#include "ui/VoltageHistoryWindow.h"

#include <algorithm>

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPen>
#include <QVBoxLayout>
#include <QValueAxis>

namespace
{
// The lines' names are the main window's labels and the parameters' names.
const char* const LineNames[VoltageHistoryWindow::LineCount] = {
    "Voltage In", "Ignition", "Voltage Out", "Ignition HIGH limit", "Ignition LOW limit",
};
const bool Dashed[VoltageHistoryWindow::LineCount] = {false, false, false, true, true};

constexpr double LowestVoltsShown = 0;
constexpr uint64_t ShortestSpanMs = 60 * 1000;
constexpr double LongestSpanWithSecondsMs = 10 * 60 * 1000;
constexpr double LeastHighestVoltsShown = 16; // a 12 V system's range at the least
} // namespace

VoltageHistoryWindow::VoltageHistoryWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_chart(new QChart), m_view(new QChartView(m_chart, this)),
      m_timeAxis(new QDateTimeAxis), m_voltsAxis(new QValueAxis)
{
    setWindowTitle(QStringLiteral("Voltage history"));
    resize(720, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setRenderHint(QPainter::Antialiasing);

    m_timeAxis->setFormat(QStringLiteral("hh:mm"));
    m_timeAxis->setTitleText(QStringLiteral("Time"));
    m_voltsAxis->setTitleText(QStringLiteral("Volts [V]"));
    m_voltsAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_voltsAxis->setTickType(QValueAxis::TicksDynamic); // a line every 2 V from 0
    m_voltsAxis->setTickAnchor(0);
    m_voltsAxis->setTickInterval(2);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_voltsAxis, Qt::AlignLeft);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    for (int line = 0; line < LineCount; ++line)
    {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf8(LineNames[line]));
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_voltsAxis);
        if (Dashed[line])
        {
            QPen pen = series->pen();
            pen.setStyle(Qt::DashLine);
            series->setPen(pen);
        }
        m_series[line] = series;
    }
}

void VoltageHistoryWindow::ShowHistory(const VoltageHistory& history, uint64_t nowMs,
                                       std::optional<IgnitionLimits> limits)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto timeOfDay = [&](uint64_t timeMs) {
        return static_cast<double>(now - static_cast<qint64>(nowMs - timeMs));
    };

    QList<QPointF> points[3];
    double highest = LeastHighestVoltsShown;
    for (const VoltageSample& sample : history.Samples())
    {
        const double x = timeOfDay(sample.timeMs);
        points[VoltageInLine].append({x, sample.input});
        points[IgnitionLine].append({x, sample.ignition});
        points[VoltageOutLine].append({x, sample.output});
        highest = std::max({highest, sample.input, sample.ignition, sample.output});
    }
    for (int line = VoltageInLine; line <= VoltageOutLine; ++line)
        m_series[line]->replace(points[line]);

    // The time axis ends now and reaches back to the oldest sample (an hour
    // at the most), so that a history that has just begun fills the chart;
    // it spans a minute at the least.
    const double end = static_cast<double>(now);
    double start = end - static_cast<double>(ShortestSpanMs);
    if (!history.Samples().empty())
        start = std::min(start, timeOfDay(history.Samples().front().timeMs));
    // Seconds on the labels while the span is short enough for them to differ.
    m_timeAxis->setFormat(end - start < LongestSpanWithSecondsMs ? QStringLiteral("hh:mm:ss")
                                                                 : QStringLiteral("hh:mm"));
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(start)),
                         QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(end)));

    const bool known = limits.has_value();
    for (int line : {IgnitionHighLine, IgnitionLowLine})
    {
        m_series[line]->setVisible(known);
        if (!known)
        {
            m_series[line]->clear();
            continue;
        }
        const double volts = line == IgnitionHighLine ? limits->high : limits->low;
        m_series[line]->replace(QList<QPointF>{{start, volts}, {end, volts}});
        highest = std::max(highest, volts);
    }
    m_voltsAxis->setRange(LowestVoltsShown, 2 * (static_cast<int>(highest) / 2 + 1)); // the next even volt above
}
