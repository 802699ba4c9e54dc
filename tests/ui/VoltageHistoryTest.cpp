// The "Voltage history" window: fed by the status reports the window gets
// anyway, an hour long, with the ignition thresholds once they are known.
#include <QLineSeries>

#include "model/ParameterTable.h"
#include "model/ReportDecoder.h"
#include "tests/ui/UiFixture.h"
#include "ui/VoltageHistoryWindow.h"

namespace
{
using Line = VoltageHistoryWindow;

class VoltageHistoryFixture : public WindowFixture
{
protected:
    QLineSeries* Series(VoltageHistoryWindow::Line line) { return window->VoltageHistoryView()->Series(line); }

    // One status report reaches the window, a second after the last; the
    // poll alternates the status request with the regulator-step query.
    void NextStatus()
    {
        clock.Advance(1000);
        window->OnTimer(CQuorrelDlg::PollTimer);
        Drain();
        if (StatusSent() == m_statusRequests)
        {
            clock.Advance(1000);
            window->OnTimer(CQuorrelDlg::PollTimer);
            Drain();
        }
        m_statusRequests = StatusSent();
    }

    size_t StatusSent() const
    {
        size_t sent = 0;
        for (const auto& report : bus.WrittenReports(device))
            sent += report.at(0) == 0x81;
        return sent;
    }

private:
    size_t m_statusRequests = 0;
};
} // namespace

TEST_F(VoltageHistoryFixture, GrowsWithStatusReportsAndForgetsWhatIsOlderThanAnHour)
{
    StartAndDrain();
    const size_t writtenBefore = WrittenCount();
    window->ShowVoltageHistory();
    ASSERT_NE(window->VoltageHistoryView(), nullptr);
    EXPECT_TRUE(window->VoltageHistoryView()->isVisible());
    EXPECT_EQ(window->VoltageHistoryView()->windowTitle().toStdString(), "Voltage history");
    EXPECT_EQ(WrittenCount(), writtenBefore) << "opening the chart asks the device nothing";

    const int first = Series(Line::VoltageInLine)->count();
    EXPECT_EQ(first, static_cast<int>(window->History().Samples().size()));
    Supply().SetInputCount(80);
    Supply().SetIgnitionCount(0);
    for (int report = 1; report <= 3; ++report)
    {
        NextStatus();
        for (auto line : {Line::VoltageInLine, Line::IgnitionLine, Line::VoltageOutLine})
            EXPECT_EQ(Series(line)->count(), first + report) << "line " << line;
    }
    EXPECT_NEAR(Series(Line::VoltageInLine)->at(first + 2).y(), InputVolts(80), 1e-6);
    EXPECT_NEAR(Series(Line::IgnitionLine)->at(first + 2).y(), 0.0, 1e-6);
    // Later points lie later along the time axis.
    EXPECT_LT(Series(Line::VoltageInLine)->at(first).x(), Series(Line::VoltageInLine)->at(first + 2).x());

    // An hour and a bit later only the new report is left.
    clock.Advance(VoltageHistory::KeptMs);
    NextStatus();
    for (auto line : {Line::VoltageInLine, Line::IgnitionLine, Line::VoltageOutLine})
        EXPECT_EQ(Series(line)->count(), 1) << "line " << line;
    EXPECT_EQ(window->History().Samples().size(), 1u);
}

TEST_F(VoltageHistoryFixture, IgnitionThresholdsAreDrawnOnceTheParameterBlockIsKnown)
{
    StartAndDrain();
    ASSERT_TRUE(window->SettingsPanelWindow()->IsBlockComplete());
    window->ShowVoltageHistory();
    const IgnitionLimits limits = ReadIgnitionLimits(window->SettingsPanelWindow()->Block());
    for (auto [line, volts] :
         {std::pair{Line::IgnitionHighLine, limits.high}, std::pair{Line::IgnitionLowLine, limits.low}})
    {
        ASSERT_EQ(Series(line)->count(), 2) << "line " << line;
        EXPECT_TRUE(Series(line)->isVisible());
        EXPECT_DOUBLE_EQ(Series(line)->at(0).y(), volts);
        EXPECT_DOUBLE_EQ(Series(line)->at(1).y(), volts);
    }
    EXPECT_GT(limits.high, 0.0);

    // Without a device the block is gone, and the lines with it; the
    // voltages of the last hour stay.
    const int kept = Series(Line::VoltageInLine)->count();
    bus.Unplug(device);
    window->OnTimer(CQuorrelDlg::PollTimer);
    window->OnTimer(CQuorrelDlg::DrainTimer);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Title() == "QUORREL DEVICE DISCONNECTED!"; }));
    for (auto line : {Line::IgnitionHighLine, Line::IgnitionLowLine})
    {
        EXPECT_FALSE(Series(line)->isVisible()) << "line " << line;
        EXPECT_EQ(Series(line)->count(), 0) << "line " << line;
    }
    EXPECT_EQ(Series(Line::VoltageInLine)->count(), kept);
}
