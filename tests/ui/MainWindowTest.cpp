/*
 * Runs the main window against a simulated HID bus and checks both what it shows and the exact
 * bytes it writes. In the window tests nothing ticks by itself: a test calls OnTimer with
 * PollTimer to make the window send, and drains to have the queued answers handled, so a label
 * changes after the drain rather than after the send. Tests note the count of written reports
 * first and compare what came after it, which keeps start-up traffic out of the result. Loops that
 * need a different supply state or a fresh layout start a new window per case and drop it at the
 * end. The last test goes the other way and lets real timers tick on an event loop.
 */
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>

#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "model/ParameterTable.h"
#include "model/ValueCodecs.h"
#include "tests/support/UnlistedIdentity.h"
#include "tests/ui/UiFixture.h"
#include "ui/kit/WindowTimers.h"

namespace
{
namespace C = MainWindowControl;
using Bytes = std::vector<uint8_t>;

// Four bytes, because that is how much of a report Written hands back when no length is given.
// Tests that pass 5 or 3 need expected commands of that length, or the vectors differ even when
// the right command was sent.
const Bytes StatusRequest = {0x81, 0, 0, 0};
const Bytes ConnectInit = {0xB1, 7, 0, 0};
const Bytes RegulatorStepQuery = {0xB1, 19, 0, 0};
// Five bytes each, to be compared with Written(..., 5). The second byte climbs by 16 from one read
// to the next and the last byte is 16 throughout. Since lists are compared in order, reads sent in
// another order fail too.
const std::vector<Bytes> ParameterBlockReads = {
    {0xA1, 0xC0, 0x3F, 0, 16}, {0xA1, 0xD0, 0x3F, 0, 16}, {0xA1, 0xE0, 0x3F, 0, 16}, {0xA1, 0xF0, 0x3F, 0, 16}};

// The first list is taken by value, so it can be extended in place and a braced list can be passed
// directly, while the shared constants stay unchanged.
std::vector<Bytes> Concat(std::vector<Bytes> first, const std::vector<Bytes>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

} // namespace

TEST(MainWindowWithoutDevice, SaysSoOnceAndSendsNothing)
{
    ManualClock clock;
    LetThreadsRun(clock); // a reader started here is stopped in real time, not abandoned
    SimulatedHidBus bus(clock);
    // The decoy copies the power supply's details and differs in the product id, so that id alone
    // must keep the window from connecting to it.
    HidDeviceInfo other = SimulatedHidBus::PowerSupplyInfo();
    other.productId = UnlistedProductId();
    const int decoy = bus.AddDecoy(other);
    RecordedMessageBoxes boxes;

    testing::internal::CaptureStdout();
    CQuorrelDlg window(bus, clock);
    window.OnInitDialog();
    testing::internal::GetCapturedStdout();

    // Comparing the whole list catches a second message as well as a missing or different one.
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Device not found"});
    EXPECT_EQ(window.windowTitle().toStdString(), "QUORREL DEVICE DISCONNECTED!");
    EXPECT_FALSE(window.IsItemEnabled(C::SettingsButton));
    EXPECT_FALSE(window.IsItemEnabled(C::ScriptButton));
    EXPECT_TRUE(window.IsItemEnabled(C::SetAndSaveVoltage)) << "stays enabled when no device was found";
    EXPECT_EQ(window.RunningTimerCount(), 0);
    EXPECT_EQ(window.Connection(), nullptr);
    EXPECT_EQ(window.CurrentPanel(), CQuorrelDlg::StatusPanel);
    // The window itself is never shown here, so isVisible would be false for every child.
    // isVisibleTo asks whether the panel would show if the window did.
    EXPECT_TRUE(window.StatusPanelWindow()->isVisibleTo(&window));
    EXPECT_EQ(window.height(), window.TemplateSize().height());

    // Without a connection the controls still act on the window, and nothing is sent.
    window.ButtonControl(C::AuxOutput)->click();
    EXPECT_TRUE(window.IsChecked(C::AuxOutput));
    // 12 lies within the accepted 5 to 25 V, so no range message is due and the count of one box
    // below still holds.
    window.SetItemText(C::VoltageEntry, "12");
    window.ButtonControl(C::SetAndSaveVoltage)->click();
    EXPECT_EQ(window.StatusPanelWindow()->RegulatorSteps().toStdString(), "undefined");
    EXPECT_TRUE(bus.WrittenReports(decoy).empty());
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(MainWindowWithoutDevice, APowerSupplyThatMayNotBeOpenedIsNamedWithTheWayOut)
{
    ManualClock clock;
    LetThreadsRun(clock); // a reader started here is stopped in real time, not abandoned
    SimulatedHidBus bus(clock);
    // Both devices refuse with the same error, so the message has to pick out the supply by what
    // it is and not by the refusal.
    HidDeviceInfo rootOnly = SimulatedHidBus::PowerSupplyInfo(); // some other device nobody may open
    rootOnly.productId = UnlistedProductId();
    rootOnly.openError = EACCES;
    bus.AddDecoy(rootOnly);
    const int supply = bus.AddPowerSupply();
    bus.SetOpenError(supply, EACCES);
    RecordedMessageBoxes boxes;

    testing::internal::CaptureStdout();
    CQuorrelDlg window(bus, clock);
    window.OnInitDialog();
    const std::string diagnostics = testing::internal::GetCapturedStdout();

    const std::string named = "Cannot open the power supply at " + bus.PathOf(supply) +
                              ": permission denied. Access without root needs the udev rule: see \"Access to the "
                              "device without root\" in the README.";
    EXPECT_EQ(boxes.shown, std::vector<std::string>{named});
    // Index 0 is the decoy, because it was added to the bus before the supply.
    EXPECT_EQ(diagnostics.find(bus.PathOf(0)), std::string::npos) << "nothing about other devices";
    EXPECT_EQ(window.Connection(), nullptr);

    // Other devices come and go: the same refusal is not told again.
    testing::internal::CaptureStdout();
    window.DeviceChanged();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(boxes.shown.size(), 1u);

    // The rule installed and the node given again: connected.
    bus.SetOpenError(supply, 0);
    window.DeviceChanged();
    EXPECT_NE(window.Connection(), nullptr);
    // This is the interim title of a connection made by a device change. The one with version and
    // mode needs a status report to be handled, and none has been yet.
    EXPECT_EQ(window.windowTitle().toStdString(), "QUORREL Device Connected!");
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(WindowFixture, StartUpConnectsReadsTheBlockAndTheFirstStatusSetsTheTitle)
{
    Start();
    // Counting from report 0 means nothing may be sent ahead of the status request. The order is
    // status, connect command, then the four block reads.
    EXPECT_EQ(Written(0, 5), Concat({{0x81, 0, 0, 0, 0}, {0xB1, 7, 0, 0, 0}}, ParameterBlockReads));
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::DrainTimer), 200);
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::PollTimer), 1000);
    // Start-up leaves the disconnected title in place until a status is handled, although the
    // connection already exists. A reconnection, in contrast, changes the title at once.
    EXPECT_EQ(Title(), "QUORREL DEVICE DISCONNECTED!");
    EXPECT_EQ(RegulatorSteps(), "undefined");
    EXPECT_FALSE(window->IsItemEnabled(C::SetAndSaveVoltage)) << "disabled until the block is read";
    EXPECT_TRUE(boxes.shown.empty());

    Drain();
    EXPECT_EQ(Title(), "QUORREL ver: 4.3 mode: 01 (Automotive)");
    EXPECT_EQ(Text(C::SetAndSaveVoltage), "Set and save VOut (Voltage 0)");
    EXPECT_EQ(Text(C::VoltageIn), "12.93");
    EXPECT_TRUE(window->IsItemEnabled(C::SetAndSaveVoltage));
    EXPECT_TRUE(window->Settings().IsComplete());
}

TEST_F(WindowFixture, TheFirstStatusOfAConnectionShowsWithoutWaitingForTheDrainTick)
{
    const std::string connectedTitle = "QUORREL ver: 4.3 mode: 01 (Automotive)";
    Start();
    // Waits until the reader has taken in the device's answer. Without this the events below could
    // run before there is anything to handle, and the result would depend on thread timing.
    ASSERT_TRUE(bus.AwaitReaderIdle(device));
    EXPECT_EQ(Title(), "QUORREL DEVICE DISCONNECTED!") << "nothing is handled inside the start-up itself";
    QCoreApplication::processEvents(); // the device's answer is in; no drain tick is run
    EXPECT_EQ(Title(), connectedTitle);
    EXPECT_EQ(Text(C::VoltageIn), "12.93");
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::DrainTimer), 200) << "the timers stay as they are";
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::PollTimer), 1000);

    // Later reports wait for the drain tick, as ever.
    Supply().SetInputCount(90); // 14.02 V
    window->OnTimer(CQuorrelDlg::PollTimer);
    ASSERT_TRUE(bus.AwaitReaderIdle(device));
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(C::VoltageIn), "12.93");
    Drain();
    EXPECT_EQ(Text(C::VoltageIn), "14.02");

    // A new connection after a device change: its first status, too.
    LoseDevice(NoticedBy::DeviceChange);
    bus.Plug(device);
    // Called directly, so the reconnection happens before any event runs. That is why the interim
    // title can still be seen on the next line.
    window->DeviceChanged();
    ASSERT_EQ(Title(), "QUORREL Device Connected!");
    ASSERT_TRUE(bus.AwaitReaderIdle(device));
    QCoreApplication::processEvents();
    EXPECT_EQ(Title(), connectedTitle);
}

TEST_F(WindowFixture, PollAlternatesStatusAndRegulatorStepsOnlyAboveFirmware12)
{
    // The two sides of the limit: 0x22 is the last value without step queries, 0x23 the first with
    // them.
    for (uint8_t firmware : {uint8_t{0x22}, uint8_t{0x23}})
    {
        SCOPED_TRACE(int(firmware));
        Supply().SetFirmwareByte(firmware);
        // The drain matters: the window learns the firmware from a handled status, and the polls
        // below depend on it.
        StartAndDrain();
        const size_t before = WrittenCount();
        for (int tick = 0; tick < 4; ++tick)
            window->OnTimer(CQuorrelDlg::PollTimer);
        // Four ticks give two status requests at 0x22, because every second tick sends nothing. At
        // 0x23 those idle ticks carry the step query, giving status, query, status, query.
        std::vector<Bytes> expected = {StatusRequest, StatusRequest};
        if (firmware > 0x22)
            expected = {StatusRequest, RegulatorStepQuery, StatusRequest, RegulatorStepQuery};
        EXPECT_EQ(Written(before), expected);

        Drain();
        EXPECT_EQ(RegulatorSteps(), firmware > 0x22 ? std::to_string(Supply().RegulatorSteps()) : "undefined");
        window.reset();
    }
}

TEST_F(WindowFixture, DeviceChangeWhileHealthyChangesNothing)
{
    StartAndDrain();
    const std::string title = Title();
    HIDQuorrel* connection = window->Connection();
    const size_t before = WrittenCount();

    window->DeviceChanged();

    EXPECT_EQ(Title(), title);
    EXPECT_EQ(window->Connection(), connection);
    // A reconnection would set this period to 500, so 1000 is a further sign that the connection
    // was left alone.
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::PollTimer), 1000);
    EXPECT_EQ(WrittenCount(), before);
}

TEST_F(WindowFixture, LossShowsDisconnectedAndTheNextDeviceChangeReconnects)
{
    StartAndDrain();
    // Leaves the status panel first, so that the return to it after the loss is something the
    // window has to do.
    Click(C::ScriptButton);
    bus.Unplug(device);
    window->OnTimer(CQuorrelDlg::PollTimer); // the write fails: the connection queues the disconnect report
    window->OnTimer(CQuorrelDlg::DrainTimer);

    EXPECT_EQ(Title(), "QUORREL DEVICE DISCONNECTED!");
    EXPECT_FALSE(window->IsItemEnabled(C::SettingsButton));
    EXPECT_FALSE(window->IsItemEnabled(C::ScriptButton));
    EXPECT_FALSE(window->IsItemEnabled(C::SetAndSaveVoltage));
    EXPECT_EQ(window->CurrentPanel(), CQuorrelDlg::StatusPanel);
    EXPECT_TRUE(window->StatusPanelWindow()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->ScriptPanelWindow()->isVisibleTo(window.get()));
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::PollTimer), 1000) << "timers run on until the device change";

    // Counted after the loss, so the list below starts with the first command of the new
    // connection.
    const size_t before = WrittenCount();
    bus.Plug(device);
    window->DeviceChanged();

    EXPECT_EQ(Title(), "QUORREL Device Connected!");
    // Half the start-up period: a connection made by a device change polls at 500, one made at
    // start-up at 1000.
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::PollTimer), 500);
    EXPECT_EQ(window->TimerPeriod(CQuorrelDlg::DrainTimer), 200);
    EXPECT_TRUE(window->IsItemEnabled(C::SettingsButton));
    EXPECT_TRUE(window->IsItemEnabled(C::ScriptButton));
    // The label falls back to an X because the configuration in force is unknown until the new
    // connection's first status has been drained.
    EXPECT_EQ(Text(C::SetAndSaveVoltage), "Set and save VOut (Voltage X)");
    EXPECT_EQ(RegulatorSteps(), "undefined");
    EXPECT_EQ(Written(before, 5), Concat({{0x81, 0, 0, 0, 0}, {0xB1, 7, 0, 0, 0}}, ParameterBlockReads));

    Drain();
    EXPECT_EQ(Text(C::SetAndSaveVoltage), "Set and save VOut (Voltage 0)");
    EXPECT_EQ(Title(), "QUORREL ver: 4.3 mode: 01 (Automotive)");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, DeviceChangesReachTheWindowThroughItsEventQueue)
{
    StartAndDrain();
    bus.Unplug(device);
    window->OnTimer(CQuorrelDlg::PollTimer);
    Drain();
    ASSERT_EQ(Title(), "QUORREL DEVICE DISCONNECTED!");

    bus.Plug(device);
    // DeviceChanged is not called here, unlike in the test above. The plug alone must get through
    // to the window while events are processed.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Title() == "QUORREL Device Connected!"; }));
    ASSERT_NE(window->Connection(), nullptr);
    Drain();
    EXPECT_EQ(Title(), "QUORREL ver: 4.3 mode: 01 (Automotive)");
}

TEST_F(WindowFixture, UnplugAndReplugBetweenTwoPollsReconnects)
{
    StartAndDrain();
    ASSERT_EQ(Title(), "QUORREL ver: 4.3 mode: 01 (Automotive)");
    const size_t before = WrittenCount();
    // Out and back in before the next poll writes anything: only the reader
    // can have seen the device go, and both changes must not be ignored.
    bus.Unplug(device);
    bus.Plug(device);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Title() == "QUORREL Device Connected!"; }));
    const std::vector<Bytes> reconnect = Written(before);
    // Guards the iterator arithmetic below, which would run past the end of a shorter list.
    ASSERT_GE(reconnect.size(), 2u);
    // Just the opening pair is compared. It is enough to show that a new connection was begun.
    EXPECT_EQ(std::vector<Bytes>(reconnect.begin(), reconnect.begin() + 2),
              (std::vector<Bytes>{StatusRequest, ConnectInit}));
    Drain();
    EXPECT_EQ(Title(), "QUORREL ver: 4.3 mode: 01 (Automotive)");
    EXPECT_TRUE(window->IsItemEnabled(C::SettingsButton));
    EXPECT_TRUE(window->IsItemEnabled(C::ScriptButton));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, AFailedWriteWithTheDeviceStillThereIsNoDisconnection)
{
    StartAndDrain();
    const std::string title = Title();
    HIDQuorrel* connection = window->Connection();
    bus.FailWrites(device, 1); // a stall, as electrical noise may cause
    window->OnTimer(CQuorrelDlg::PollTimer);
    Drain();
    EXPECT_EQ(Title(), title);
    EXPECT_TRUE(window->IsItemEnabled(C::SettingsButton));
    EXPECT_TRUE(window->IsItemEnabled(C::ScriptButton));

    // The device answers the next poll, on the same connection.
    window->OnTimer(CQuorrelDlg::PollTimer);
    // Polls may alternate between status and step query, so two ticks include one status request
    // whichever turn comes first.
    window->OnTimer(CQuorrelDlg::PollTimer);
    Drain();
    EXPECT_EQ(window->Connection(), connection);
    EXPECT_EQ(Title(), title);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, PanelButtonsSwitchPanelsAndWindowHeight)
{
    struct Case
    {
        std::vector<int> clicks;
        int panel;
        bool collapsed;
        size_t blockReads; // parameter block reads sent by the clicks
    };
    // The four block reads come from opening the settings panel. In the third case one settings
    // click among four clicks gives 4, and in the last a second click on the open panel adds none,
    // so the total is 4 and not 8. Clicking minimize twice leaves the window collapsed instead of
    // opening it again.
    const Case cases[] = {
        {{C::StatusButton}, CQuorrelDlg::StatusPanel, false, 0},
        {{C::MinimizeButton, C::MinimizeButton}, CQuorrelDlg::NoPanel, true, 0},
        {{C::SettingsButton, C::ScriptButton, C::MinimizeButton, C::StatusButton}, CQuorrelDlg::StatusPanel, false, 4},
        {{C::MinimizeButton, C::SettingsButton}, CQuorrelDlg::SettingsPanel, false, 4},
        {{C::SettingsButton, C::SettingsButton}, CQuorrelDlg::SettingsPanel, false, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.clicks));
        StartAndDrain();
        const int fullHeight = window->TemplateSize().height();
        const int width = window->width();
        EXPECT_EQ(window->height(), fullHeight);
        // Taken after the start-up drain, so the four reads sent while connecting are not counted
        // as the clicks' own.
        const size_t before = WrittenCount();

        for (int button : c.clicks)
        {
            Click(button);
            Drain();
        }

        EXPECT_EQ(window->height(), c.collapsed ? fullHeight - 420 : fullHeight);
        EXPECT_EQ(window->width(), width);
        ExpectPanelShown(*window, c.panel, c.clicks.back());
        size_t reads = 0;
        // Three bytes are enough to tell the four reads apart. Each comparison yields true or
        // false, which adds 1 or 0 to the count.
        for (const Bytes& command : Written(before, 3))
            reads += command == Bytes{0xA1, 0xC0, 0x3F} || command == Bytes{0xA1, 0xD0, 0x3F} ||
                     command == Bytes{0xA1, 0xE0, 0x3F} || command == Bytes{0xA1, 0xF0, 0x3F};
        EXPECT_EQ(reads, c.blockReads);
        window.reset();
    }
}

TEST_F(WindowFixture, PanelsSitBelowTheTopRowAtTheirPixelPlace)
{
    StartAndDrain();
    // The casts give the braced list one element type, since the three panels are of different
    // classes and the type could not be deduced otherwise.
    for (QWidget* panel :
         {static_cast<QWidget*>(window->StatusPanelWindow()), static_cast<QWidget*>(window->SettingsPanelWindow()),
          static_cast<QWidget*>(window->ScriptPanelWindow())})
        EXPECT_EQ(panel->geometry(), QRect(15, 150, 540, 400));
}

TEST_F(WindowFixture, VoltageButtonsCheckTheEntryAndSendTheCode)
{
    struct Case
    {
        const char* entry;
        std::optional<double> volts; // sent as its output-voltage code; nothing: refused
        bool message;
    };
    // The limits themselves, 5 and 25, are accepted, while 4.99 and 25.01 are refused with a
    // message. An empty entry is refused silently. Leading spaces and a trailing unit do no harm,
    // and the code expected for 12.3456789 is worked out from its first eight characters.
    const Case cases[] = {
        {"12", 12.0, false},
        {"4.99", std::nullopt, true},
        {"25.01", std::nullopt, true},
        {"abc", std::nullopt, true},
        {"5", 5.0, false},
        {"25", 25.0, false},
        {"  7.5V", 7.5, false},
        {"12.3456789", 12.34567, false},
        {"", std::nullopt, false},
    };
    StartAndDrain();
    for (int button : {C::SetVoltageVolatile, C::SetAndSaveVoltage})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.entry) + " on " + std::to_string(button));
            // A marker to tell the outcomes apart: a sent voltage resets the steps to undefined, a
            // refused one leaves 42. Without it, the undefined left by an earlier case would hide
            // a wrong reset.
            window->StatusPanelWindow()->SetRegulatorSteps("42");
            boxes.shown.clear();
            const size_t before = WrittenCount();
            window->SetItemText(C::VoltageEntry, c.entry);

            Click(button);
            Drain();

            const auto sent = Written(before);
            if (c.volts)
            {
                ASSERT_FALSE(sent.empty());
                // Just the first command is compared, because the save button also stores the
                // voltage and so sends more after it.
                EXPECT_EQ(sent.front(), (Bytes{0xB1, 6, VoltsToOutputCode(*c.volts), 0}));
                EXPECT_EQ(RegulatorSteps(), "undefined");
            }
            else
            {
                EXPECT_TRUE(sent.empty());
                EXPECT_EQ(RegulatorSteps(), "42");
            }
            EXPECT_EQ(boxes.shown,
                      c.message ? std::vector<std::string>{"Voltage range: 5-25V"} : std::vector<std::string>{});
        }
    }
}

TEST_F(WindowFixture, SetAndSaveStoresTheVoltageOfTheConfigurationInForce)
{
    // Set before the start, so that the first status already reports configuration 3 and the
    // button names that voltage.
    Supply().SetVoltageConfig(3);
    StartAndDrain();
    ASSERT_EQ(Text(C::SetAndSaveVoltage), "Set and save VOut (Voltage 3)");
    const std::vector<uint8_t> blockBefore = Supply().ReadMemory(ParameterBlockBase, ParameterBlockSize);
    const int slot = *FindParameterSlot("Voltage 3");
    const int offset = ParameterAt(slot).offset;
    window->SetItemText(C::VoltageEntry, "12.3456789");

    Click(C::SetAndSaveVoltage);
    Drain();

    ParameterBlock expected;
    // The expectation is the supply's block as it was, with the one parameter stored by the
    // model's own code. Comparing whole blocks then shows any stray change to a neighbouring byte.
    std::copy(blockBefore.begin(), blockBefore.end(), expected.begin());
    ASSERT_TRUE(StoreParameter(expected, slot, "12.3456789"));
    // Makes sure the store has something to change. If the old byte already matched, the
    // comparison below would pass even with nothing written.
    EXPECT_NE(expected[offset], blockBefore[offset]);
    EXPECT_EQ(Supply().ReadMemory(ParameterBlockBase, ParameterBlockSize),
              std::vector<uint8_t>(expected.begin(), expected.end()))
        << "only Voltage 3 changes";
    EXPECT_TRUE(window->Settings().IsComplete()) << "read back after the store";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowFixture, OutputButtonsSendTheirNewState)
{
    struct Case
    {
        int button;
        Bytes sent;
    };
    // The simulated supply starts with VOut on and the other two off.
    const Case cases[] = {
        {C::AuxOutput, {0xB1, 1, 1, 0}},
        {C::PowerSwitch, {0xB1, 2, 1, 0}},
        {C::VOutOn, {0xB1, 3, 0, 0}},
    };
    StartAndDrain();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        const size_t before = WrittenCount();
        Click(c.button);
        // Checked without a drain, because the command has to go out during the click itself. The
        // third byte is the new state: 1 for the two outputs that were off, 0 for VOut, which was
        // on.
        EXPECT_EQ(Written(before), std::vector<Bytes>{c.sent});
    }
    Drain();
    // Fetches a status after the clicks, so the checks below see the buttons once the supply's own
    // report has been handled.
    window->OnTimer(CQuorrelDlg::PollTimer);
    Drain();
    EXPECT_TRUE(window->IsChecked(C::AuxOutput));
    EXPECT_TRUE(window->IsChecked(C::PowerSwitch));
    EXPECT_FALSE(window->IsChecked(C::VOutOn));
}

TEST_F(WindowFixture, RegulatorStepButtonsActOnlyInConverterState07)
{
    struct Case
    {
        uint8_t state;
        int button;
        std::vector<Bytes> sent;
    };
    // 0x05 shares two of the three set bits of 0x07, and 0x70 holds the same digits swapped. Both
    // must send nothing, so testing single bits or the wrong half of the byte would fail here.
    const Case cases[] = {
        {0x07, C::StepUp, {{0xB1, 12, 0, 0}}},
        {0x07, C::StepDown, {{0xB1, 13, 0, 0}}},
        {0x05, C::StepUp, {}},
        {0x70, C::StepDown, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.button));
        // Must come before the start, since the window takes the state from the status drained
        // there.
        Supply().SetConverterState(c.state);
        StartAndDrain();
        const size_t before = WrittenCount();
        Click(c.button);
        EXPECT_EQ(Written(before), c.sent);
        window.reset();
    }
}

// The tests run the window timers by hand; the program's own timers, which
// installing nullptr gives back, tick each handler with its timer's id on a
// running event loop.
TEST(ProgramWindowTimers, TickTheHandlerWithTheTimersId)
{
    // Swaps the timer maker for the length of the test. The destructor puts the old one back even
    // when a failed assertion returns early, so later tests keep their hand-run timers. Declared
    // first, it is destroyed last, after the timers made below.
    struct ProgramTimers
    {
        WindowTimerMaker* byHand = InstallWindowTimerMaker(nullptr);
        ~ProgramTimers() { InstallWindowTimerMaker(byHand); }
    } programTimers;
    ASSERT_NE(programTimers.byHand, nullptr) << "the tests' main installs timers run by hand";

    QObject owner;
    QEventLoop loop;
    std::set<int> ticked;
    WindowTimers timers(&owner, [&](int id) {
        ticked.insert(id);
        // A set ignores repeats: the faster timer may tick several times before the other, and the
        // loop ends when both ids have been seen.
        if (ticked.size() == 2)
            loop.quit();
    });
    // The ids differ from the periods, so a handler given the period instead would collect 1 and 2
    // and fail the comparison.
    timers.Set(3, 1);
    timers.Set(7, 2);
    QTimer giveUp; // only ends the test when the timers never tick
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(5000);
    loop.exec();

    // If the time limit ended the loop, an id is missing and the test fails here rather than
    // hanging.
    EXPECT_EQ(ticked, (std::set<int>{3, 7}));
}
