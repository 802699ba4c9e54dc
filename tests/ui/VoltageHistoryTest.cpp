// The "Voltage history" window: fed by the status reports the window gets
// anyway, an hour long, with the ignition thresholds once they are known.
#include <QChart>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTest>

#include "model/ParameterTable.h"
#include "model/ReportDecoder.h"
#include "tests/ui/UiFixture.h"
#include "ui/VoltageHistoryModule.h"
#include "ui/VoltageHistoryWindow.h"

namespace
{
using Line = VoltageHistoryWindow;

class VoltageHistoryFixture : public WindowFixture
{
protected:
    // The module's window (this binary links the module itself).
    VoltageHistoryWindow* History() { return static_cast<VoltageHistoryWindow*>(window->VoltageHistoryView()); }
    QLineSeries* Series(VoltageHistoryWindow::Line line) { return History()->Series(line); }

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
            sent += report.at(0) == CmdStatusRequest;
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
    ASSERT_TRUE(window->Settings().IsComplete());
    window->ShowVoltageHistory();
    const IgnitionLimits limits = ReadIgnitionLimits(window->Settings().Bytes());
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

TEST_F(VoltageHistoryFixture, TheChartLeavesTheTimeTheDeviceWasAwayEmpty)
{
    StartAndDrain();
    window->ShowVoltageHistory();
    NextStatus();
    NextStatus();
    const size_t before = window->History().Samples().size();
    const uint64_t lostAt = clock.NowMs();

    LoseDevice(NoticedBy::FailedPoll);
    ASSERT_EQ(Title(), "QUORREL DEVICE DISCONNECTED!");
    constexpr uint64_t AwayMs = 30 * 1000;
    clock.Advance(AwayMs);
    bus.Plug(device);
    window->DeviceChanged();
    Drain();
    NextStatus();
    const size_t after = window->History().Samples().size() - before;
    ASSERT_GE(after, 2u);

    for (auto line : {Line::VoltageInLine, Line::IgnitionLine, Line::VoltageOutLine})
    {
        SCOPED_TRACE(testing::Message() << "line " << line);
        const std::vector<QLineSeries*>& pieces = History()->Pieces(line);
        ASSERT_EQ(pieces.size(), 2u) << "one piece before the loss, one after";
        EXPECT_EQ(pieces[0]->count(), static_cast<int>(before));
        EXPECT_EQ(pieces[1]->count(), static_cast<int>(after));
        // Nothing is drawn across the time away: the second piece begins
        // where the first ends, that much later.
        const double gap = pieces[1]->at(0).x() - pieces[0]->at(pieces[0]->count() - 1).x();
        EXPECT_GE(gap, static_cast<double>(AwayMs));
        EXPECT_EQ(pieces[1]->pen(), pieces[0]->pen()) << "both pieces look alike";
    }
    EXPECT_GE(clock.NowMs() - lostAt, AwayMs);
    // The legend names each line once (its markers show once the events of
    // the last drawing are handled).
    QCoreApplication::processEvents();
    int named = 0;
    for (QLegendMarker* marker : History()->Chart()->legend()->markers())
        named += marker->isVisible() && marker->label() == QStringLiteral("Voltage In");
    EXPECT_EQ(named, 1);

    // An hour later the stretch before the loss is gone, and its piece with it.
    clock.Advance(VoltageHistory::KeptMs);
    NextStatus();
    for (auto line : {Line::VoltageInLine, Line::IgnitionLine, Line::VoltageOutLine})
        EXPECT_EQ(History()->Pieces(line).size(), 1u) << "line " << line;
}

TEST_F(VoltageHistoryFixture, IgnitionThresholdsAreDrawnOnlyWhileTheParameterBlockIsKnown)
{
    const auto thresholdsShown = [&] {
        bool shown = true;
        for (auto line : {Line::IgnitionHighLine, Line::IgnitionLowLine})
            shown &= Series(line)->isVisible() && Series(line)->count() == 2;
        return shown;
    };
    const auto thresholdsGone = [&] {
        bool gone = true;
        for (auto line : {Line::IgnitionHighLine, Line::IgnitionLowLine})
            gone &= !Series(line)->isVisible() && Series(line)->count() == 0;
        return gone;
    };
    for (NoticedBy how : {NoticedBy::FailedPoll, NoticedBy::Reader, NoticedBy::DeviceChange})
    {
        SCOPED_TRACE(testing::Message() << "lost as noticed by " << static_cast<int>(how));
        if (!bus.IsPlugged(device))
            bus.Plug(device);
        StartAndDrain();
        window->ShowVoltageHistory();
        ASSERT_TRUE(thresholdsShown());

        LoseDevice(how);
        EXPECT_TRUE(thresholdsGone());

        // Back as soon as the new connection's block is in, before any
        // further status report.
        bus.Plug(device);
        window->DeviceChanged();
        Drain();
        ASSERT_TRUE(window->Settings().IsComplete());
        EXPECT_TRUE(thresholdsShown());
        window.reset();
    }
}

TEST_F(VoltageHistoryFixture, ASavedThresholdIsDrawnOnceTheBlockIsReadBack)
{
    StartAndDrain();
    window->ShowVoltageHistory();
    SettingsBlock& settings = window->Settings();
    Click(MainWindowControl::SettingsButton);
    Drain();
    const double before = Series(Line::IgnitionHighLine)->at(0).y();

    settings.StoreParameter(static_cast<uint8_t>(*FindParameterSlot("Ignition HIGH limit")), "15.0");
    EXPECT_FALSE(Series(Line::IgnitionHighLine)->isVisible()) << "not drawn while the block is read again";
    Drain();

    ASSERT_TRUE(settings.IsComplete());
    ASSERT_TRUE(Series(Line::IgnitionHighLine)->isVisible());
    const double after = Series(Line::IgnitionHighLine)->at(0).y();
    EXPECT_NE(after, before);
    EXPECT_DOUBLE_EQ(after, ReadIgnitionLimits(settings.Bytes()).high);
    EXPECT_NEAR(after, 15.0, 0.16);
}

TEST_F(VoltageHistoryFixture, EscapeClosesTheHistoryWindowAlone)
{
    StartAndDrain();
    window->show();
    window->ShowVoltageHistory();
    VoltageHistoryWindow* history = History();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history));

    QTest::keyClick(history->windowHandle(), Qt::Key_Escape);

    EXPECT_FALSE(history->isVisible());
    EXPECT_TRUE(window->isVisible()) << "the main window stays open";
    window->ShowVoltageHistory();
    EXPECT_TRUE(history->isVisible()) << "the menu item opens it again";
}

// The module is looked for where the program is installed, and where it was
// built only by a program that was built there: a folder that merely shares
// the build folder's name, or one the path climbs out to, is never searched.
TEST(VoltageHistoryModuleTest, OnlyAProgramInItsBuildFolderLooksForTheModuleThere)
{
    const QStringList inTree = VoltageHistoryModule::ModuleFiles(QCoreApplication::applicationDirPath());
    ASSERT_EQ(inTree.size(), 2);
    const QString built = inTree.front();
    EXPECT_TRUE(QFileInfo(built).isFile()) << built.toStdString();
    QDir buildRoot = QFileInfo(built).dir();
    ASSERT_TRUE(buildRoot.cdUp()); // the module is built in the build's ui folder
    const QString root = buildRoot.path();

    const struct
    {
        const char* name;
        QString folder;
    } elsewhere[] = {
        {"installed", QStringLiteral("/usr/bin")},
        {"a folder named like the build's", root + QStringLiteral("-planted/ui")},
        {"climbing out of the build", root + QStringLiteral("/ui/../../elsewhere")},
    };
    for (const auto& c : elsewhere)
    {
        const QStringList files = VoltageHistoryModule::ModuleFiles(c.folder);
        ASSERT_EQ(files.size(), 1) << c.name;
        EXPECT_NE(files.front(), built) << c.name;
        EXPECT_TRUE(files.front().endsWith(QStringLiteral("/quorrel/libquorrel_history.so")))
            << c.name << ": " << files.front().toStdString();
    }
}
