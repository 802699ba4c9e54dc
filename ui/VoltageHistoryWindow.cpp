#include "ui/VoltageHistoryWindow.h"

#include <algorithm>

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QVBoxLayout>
#include <QValueAxis>

namespace
{
// The chart's lines, in the order of VoltageHistoryWindow::Line. Their names
// are the main window's labels and the parameters' names; the voltage lines
// take their points from the samples, the dashed limits from the parameters.
struct LineLook
{
    const char* name;
    bool dashed;
    double VoltageSample::*volts; // null for a limit
};
constexpr LineLook Lines[VoltageHistoryWindow::LineCount] = {
    {"Voltage In", false, &VoltageSample::input},   {"Ignition", false, &VoltageSample::ignition},
    {"Voltage Out", false, &VoltageSample::output}, {"Ignition HIGH limit", true, nullptr},
    {"Ignition LOW limit", true, nullptr},
};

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
    // The chart and the area it is drawn in take the focus (the view scrolls
    // with the keys); a reader names them and says what the chart draws.
    m_view->setAccessibleName(QStringLiteral("Voltage history chart"));
    m_view->viewport()->setAccessibleName(QStringLiteral("Voltage history chart"));
    m_view->setAccessibleDescription(
        QStringLiteral("Voltage In, Ignition and Voltage Out in volts over the last hour, with the ignition limits"));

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
        QLineSeries* series = AddPiece(static_cast<Line>(line));
        if (Lines[line].dashed)
        {
            QPen pen = series->pen();
            pen.setStyle(Qt::DashLine);
            series->setPen(pen);
        }
    }
}

QLineSeries* VoltageHistoryWindow::AddPiece(Line line)
{
    auto* series = new QLineSeries;
    series->setName(QString::fromUtf8(Lines[line].name));
    m_chart->addSeries(series);
    series->attachAxis(m_timeAxis);
    series->attachAxis(m_voltsAxis);
    if (!m_pieces[line].empty())
    {
        // A later piece looks like the first and is not named again.
        series->setPen(m_pieces[line].front()->pen());
        for (QLegendMarker* marker : m_chart->legend()->markers(series))
            marker->setVisible(false);
    }
    m_pieces[line].push_back(series);
    return series;
}

void VoltageHistoryWindow::SetPieceCount(Line line, size_t count)
{
    count = std::max<size_t>(count, 1);
    while (m_pieces[line].size() < count)
        AddPiece(line);
    while (m_pieces[line].size() > count)
    {
        QLineSeries* surplus = m_pieces[line].back();
        m_pieces[line].pop_back();
        m_chart->removeSeries(surplus);
        delete surplus;
    }
}

void VoltageHistoryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
    {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VoltageHistoryWindow::ShowHistory(const VoltageHistory& history, uint64_t nowMs,
                                       std::optional<IgnitionLimits> limits)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto timeOfDay = [&](uint64_t timeMs) {
        return static_cast<double>(now - static_cast<qint64>(nowMs - timeMs));
    };

    // The points of each voltage line, a list for each stretch of the history.
    std::vector<QList<QPointF>> pieces[VoltageOutLine + 1];
    double highest = LeastHighestVoltsShown;
    const std::deque<VoltageSample>& samples = history.Samples();
    for (size_t index = 0; index < samples.size(); ++index)
    {
        const VoltageSample& sample = samples[index];
        const double x = timeOfDay(sample.timeMs);
        for (int line = VoltageInLine; line <= VoltageOutLine; ++line)
        {
            if (index == 0 || history.BeginsStretch(index))
                pieces[line].emplace_back();
            pieces[line].back().append({x, sample.*Lines[line].volts});
            highest = std::max(highest, sample.*Lines[line].volts);
        }
    }
    for (int line = VoltageInLine; line <= VoltageOutLine; ++line)
    {
        SetPieceCount(static_cast<Line>(line), pieces[line].size());
        for (size_t piece = 0; piece < m_pieces[line].size(); ++piece)
            m_pieces[line][piece]->replace(piece < pieces[line].size() ? pieces[line][piece] : QList<QPointF>());
    }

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
    for (Line line : {IgnitionHighLine, IgnitionLowLine})
    {
        QLineSeries* series = Series(line);
        series->setVisible(known);
        if (!known)
        {
            series->clear();
            continue;
        }
        const double volts = line == IgnitionHighLine ? limits->high : limits->low;
        series->replace(QList<QPointF>{{start, volts}, {end, volts}});
        highest = std::max(highest, volts);
    }
    m_voltsAxis->setRange(LowestVoltsShown, 2 * (static_cast<int>(highest) / 2 + 1)); // the next even volt above
}

QWidget* NewVoltageHistoryWindow(QWidget* parent)
{
    return new VoltageHistoryWindow(parent);
}

void ShowVoltageHistory(QWidget* window, const VoltageHistory& history, uint64_t nowMs,
                        std::optional<IgnitionLimits> limits)
{
    static_cast<VoltageHistoryWindow*>(window)->ShowHistory(history, nowMs, limits);
}
