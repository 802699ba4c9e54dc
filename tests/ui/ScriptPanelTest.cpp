/*
 * Drives the script panel and the sleep dialog against a simulated device and checks the requests
 * sent, the device's memory and the message boxes. The script is 60 steps of 16 bytes from 0x3C00,
 * moved in 64-byte blocks of four steps, so showing or saving one step works on the block that
 * holds it. Tests note WrittenCount, act, and compare what was written since. Drain then hands the
 * answers to the window, so a check made before it sees the panel still waiting. The second
 * argument of Written is how many leading bytes of each request to keep.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "device/QuorrelProtocol.h"
#include "model/ScriptStep.h"
#include "tests/ui/UiFixture.h"
#include "ui/CPanelScripts.h"
#include "ui/CSleepDialog.h"

namespace
{
namespace C = ScriptPanelControl;
using Bytes = std::vector<uint8_t>;

// Four requests of 16 bytes cover a block, with the address low byte first: block 0x3C40 begins
// with {0xA1, 0x40, 0x3C, 0, 16} and its last request has the low byte 0x70.
std::vector<Bytes> BlockReads(uint32_t block)
{
    std::vector<Bytes> reads;
    for (uint32_t address = block; address < block + 64; address += 16)
        reads.push_back({0xA1, uint8_t(address), uint8_t(address >> 8), 0, 16});
    return reads;
}

// Every step different, so a step written into the wrong place shows.
std::vector<uint8_t> NumberedScript()
{
    // 0x3C0 is 960 bytes: 60 steps of 16.
    std::vector<uint8_t> memory(0x3C0);
    for (size_t step = 0; step < 60; ++step)
    {
        ScriptBlock block{};
        ScriptStepView view;
        view.vOutT1State = StateItemOn;
        view.playNextStep = step % 2 == 0;
        view.voltage = "12.00";
        view.vOutT1Time = "00:00:0" + std::to_string(step % 10);
        view.vOutT2Time = view.vAuxT1Time = view.vAuxT2Time = "Never";
        // This is the value that tells the steps apart, from 10 for the first to 600 for the
        // sixtieth; the seconds above repeat after ten steps.
        view.vPwsT1Time = std::to_string(10 * (step + 1));
        view.vPwsT2Time = "Never";
        view.globalWaitTime = "00:01:00";
        EXPECT_TRUE(EncodeScriptStep(view, block, 0).Ok());
        std::copy(block.begin(), block.begin() + 16, memory.begin() + 16 * step);
    }
    return memory;
}
} // namespace

class ScriptPanel : public WindowFixture
{
protected:
    void SetUp() override
    {
        // Written before the window starts, so that no read of the script can find other bytes.
        Supply().WriteMemory(0x3C00, NumberedScript());
        StartAndDrain();
    }
    CPanelScripts& Panel() { return *window->ScriptPanelWindow(); }
    // Steps count from 1 and list rows from 0, so step 5 is row 4.
    void SelectStep(int step) { Panel().ListControl(C::StepList)->setCurrentIndex(step - 1); }
    std::string PanelText(int id) { return Panel().ItemText(id).toStdString(); }
    void ClickPanel(int id) { Panel().ButtonControl(id)->click(); }
    void ShowScript()
    {
        Click(MainWindowControl::ScriptButton);
        Drain();
    }
    // Looks into the simulated memory directly, so it adds no request to what Written returns.
    // Step 6 is at 0x3C00 + 16 * 5 = 0x3C50.
    std::vector<uint8_t> Step(int step) { return Supply().ReadMemory(0x3C00 + 16 * (step - 1), 16); }
};

TEST_F(ScriptPanel, ReadsTheSelectedStepsBlockOnlyWhenItChanges)
{
    EXPECT_EQ(PanelText(C::StepList), "1");
    EXPECT_EQ(Panel().ListControl(C::StepList)->count(), 60);
    size_t from = WrittenCount();
    Click(MainWindowControl::ScriptButton);
    EXPECT_EQ(Written(from, 5), BlockReads(0x3C00));
    EXPECT_FALSE(Panel().IsItemEnabled(C::SaveChanges)) << "while the block is read";
    Drain();
    EXPECT_TRUE(Panel().IsItemEnabled(C::SaveChanges));
    EXPECT_EQ(PanelText(C::PwsT1Time), "10");

    struct Case
    {
        int step;
        std::vector<Bytes> reads;
        const char* pwsT1; // shows the step's own bytes
    };
    // The order matters, as a read is due only on leaving the block of the case before. Steps 2, 4
    // and 3 share 0x3C00 with step 1, and step 5 begins 0x3C40. Step 60 is at 0x3FB0, in block
    // 0x3F80, and step 58 lies in that block too.
    const Case cases[] = {
        {2, {}, "20"},   {4, {}, "40"}, {3, {}, "30"}, {5, BlockReads(0x3C40), "50"}, {60, BlockReads(0x3F80), "600"},
        {58, {}, "580"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        from = WrittenCount();
        SelectStep(c.step);
        EXPECT_EQ(Written(from, 5), c.reads);
        Drain();
        EXPECT_EQ(PanelText(C::PwsT1Time), c.pwsT1);
    }

    from = WrittenCount();
    Click(MainWindowControl::ScriptButton); // already shown
    EXPECT_EQ(WrittenCount(), from);
    Click(MainWindowControl::StatusButton);
    Click(MainWindowControl::ScriptButton);
    // Step 58 is still selected, so its block is the one read.
    EXPECT_EQ(Written(from, 5), BlockReads(0x3F80)) << "every switch to the panel reads again";
}

TEST_F(ScriptPanel, SavingAStepRewritesItsBlockWithTheOtherThreeAsRead)
{
    ShowScript();
    SelectStep(6);
    Drain();
    Panel().SetItemText(C::PwsT1Time, "1230");
    const size_t from = WrittenCount();
    // Copied before the save, to show that erasing the whole block loses nothing of the
    // neighbours.
    const auto step5 = Step(5), step7 = Step(7), step8 = Step(8);

    ClickPanel(C::SaveChanges);

    // The block as the device holds it now (another program may have changed
    // it since the copy was read), then the erase and the four writes.
    auto sent = Written(from, 21);
    // Four reads, one erase and four writes. The 21 bytes kept of each are a five-byte header and
    // 16 bytes of data; only the headers are compared here.
    ASSERT_EQ(sent.size(), 9u);
    const std::vector<Bytes> reads = BlockReads(0x3C40);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Bytes(sent[k].begin(), sent[k].begin() + 5), reads[k]);
    // The erase covers all 64 bytes, so the three unchanged steps have to be written back after it
    // as well.
    EXPECT_EQ(Bytes(sent[4].begin(), sent[4].begin() + 5), (Bytes{0xA5, 0x40, 0x3C, 0, 64}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Bytes(sent[5 + k].begin(), sent[5 + k].begin() + 5),
                  (Bytes{0xA3, uint8_t(0x40 + 16 * k), 0x3C, 0, 16}));
    EXPECT_EQ(Step(5), step5);
    EXPECT_EQ(Step(7), step7);
    EXPECT_EQ(Step(8), step8);
    EXPECT_EQ(Step(6)[StepField::VPwsT1Time], 0);
    // The time is stored high byte first: 1230 ms is 123 units, kept as 0 and 123.
    EXPECT_EQ(Step(6)[StepField::VPwsT1Time + 1], 123) << "10 ms units";
    EXPECT_TRUE(boxes.shown.empty()) << "a successful save says nothing";
}

TEST_F(ScriptPanel, TwoSavesInOneBlockKeepBothChanges)
{
    ShowScript();
    Panel().SetItemText(C::PwsT1Time, "70");
    ClickPanel(C::SaveChanges);
    Drain(); // the echoes update the panel's copy
    // Step 2 shares its block with step 1, so the second save rewrites step 1 too. Working from
    // bytes older than the first save, it would put the old 10 ms back.
    SelectStep(2);
    Panel().SetItemText(C::PwsT1Time, "80");
    ClickPanel(C::SaveChanges);
    Drain();

    EXPECT_EQ(Step(1)[StepField::VPwsT1Time + 1], 7);
    EXPECT_EQ(Step(2)[StepField::VPwsT1Time + 1], 8);
    // No Drain follows, so the 70 has to come from the copy the panel already holds.
    SelectStep(1);
    EXPECT_EQ(PanelText(C::PwsT1Time), "70");
}

TEST_F(ScriptPanel, SkipThisStepGreysTheFieldsAndSavesAZeroWait)
{
    std::vector<uint8_t> zeroWait = {0, 0};
    Supply().WriteMemory(0x3C00 + 16 * 2 + StepField::GlobalWaitTime, zeroWait); // step 3
    ShowScript();
    SelectStep(3);
    EXPECT_TRUE(Panel().IsChecked(C::SkipThisStep));
    EXPECT_FALSE(Panel().IsItemEnabled(C::OutputVoltage));
    EXPECT_FALSE(Panel().IsItemEnabled(C::GlobalWaitTime));
    EXPECT_TRUE(Panel().IsItemEnabled(C::SaveChanges));

    ClickPanel(C::SkipThisStep); // unticked: the fields come back, and a zero wait is refused
    EXPECT_TRUE(Panel().IsItemEnabled(C::GlobalWaitTime));
    size_t from = WrittenCount();
    ClickPanel(C::SaveChanges);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Global Wait Time cannot be 0!"});
    EXPECT_EQ(WrittenCount(), from);

    SelectStep(4);
    // Step 4 has a wait of one minute, so its box starts clear and the next click ticks it. The
    // five minutes typed here must give way to zero, on the screen and in the device.
    Panel().SetItemText(C::GlobalWaitTime, "00:05:00");
    ClickPanel(C::SkipThisStep); // ticked
    ClickPanel(C::SaveChanges);
    EXPECT_EQ(PanelText(C::GlobalWaitTime), "00:00:00");
    EXPECT_EQ(Step(4)[StepField::GlobalWaitTime], 0);
    EXPECT_EQ(Step(4)[StepField::GlobalWaitTime + 1], 0);
}

TEST_F(ScriptPanel, RefusedFieldsSendNothing)
{
    struct Case
    {
        int control;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {C::OutputVoltage, "abc", "Wrong voltage!"},
        {C::VOutT2Time, "25:00:00", "Wrong timer: VOutT2!"},
        {C::PwsT1Time, "1e999", "Wrong timer: VPwsT1!"},
    };
    ShowScript();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ShowScript();
        // Showing the panel while it is already shown reads nothing, so the way round by the
        // status panel is needed to replace the refused text of the case before.
        Click(MainWindowControl::StatusButton);
        ShowScript(); // fresh fields from the device
        boxes.shown.clear();
        const size_t from = WrittenCount();
        Panel().SetItemText(c.control, c.text);
        ClickPanel(C::SaveChanges);
        EXPECT_EQ(boxes.shown, std::vector<std::string>{c.message});
        EXPECT_EQ(WrittenCount(), from);
        EXPECT_EQ(PanelText(c.control), c.text) << "the typed text stays";
    }
}

TEST_F(ScriptPanel, RepliesForOtherBlocksOrOutOfOrderChangeNothing)
{
    ShowScript();
    const ScriptBlock before = Panel().Block();
    // A reply for 0x3C40 while the panel shows 0x3C00; the 0x99 filler would change the block if
    // it were taken in.
    std::vector<uint8_t> other = {0xA2, 0x40, 0x3C, 0x00, 16};
    other.resize(24, 0x99);
    window->HandleReport(Report(other));
    EXPECT_EQ(Panel().Block(), before);

    Click(MainWindowControl::StatusButton);
    Click(MainWindowControl::ScriptButton);
    // The answers must all have arrived before the queue is emptied, or a late one could still
    // complete the block.
    ASSERT_TRUE(bus.AwaitReaderIdle(device));
    while (HArray* report = window->Connection()->PopReport())
        delete report; // the device's answers are lost
    // The quarter at 0x30 comes too early and is not taken. The other three then arrive in order,
    // but the block still lacks its last 16 bytes, so saving stays off.
    for (uint8_t low : {0x30, 0x00, 0x10, 0x20})
    {
        std::vector<uint8_t> reply = {0xA2, low, 0x3C, 0x00, 16};
        reply.resize(24, 0x11);
        window->HandleReport(Report(reply));
    }
    EXPECT_FALSE(Panel().IsItemEnabled(C::SaveChanges)) << "the last quarter came first";
}

TEST_F(ScriptPanel, StartStopAndSaveNeedAConnection)
{
    ShowScript();
    size_t from = WrittenCount();
    ClickPanel(C::StartScript);
    ClickPanel(C::StopScript);
    EXPECT_EQ(Written(from), (std::vector<Bytes>{{0xB1, 16, 0, 0}, {0xB1, 17, 0, 0}}));

    bus.Unplug(device);
    window->OnTimer(CQuorrelDlg::PollTimer);
    window->DeviceChanged();
    ASSERT_EQ(window->Connection(), nullptr);
    EXPECT_FALSE(Panel().IsItemEnabled(C::SaveChanges)) << "nothing read from a device to save";
    ClickPanel(C::StartScript);
    // Called directly, because click() does nothing on a disabled button.
    Panel().OnSaveChanges(); // as a keyboard shortcut or an accessible action might still ask
    // One message for the start and the save together, so one of the two attempts stays silent.
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"No device connected!"});
}

TEST_F(ScriptPanel, SleepDialogChecksTheTimeAndSendsMinutes)
{
    struct Case
    {
        const char* text;
        std::optional<uint16_t> minutes; // nothing: refused
    };
    // The reading rules themselves are the model's; here: what the dialog does with them.
    const Case cases[] = {
        {"00:00:00", 0}, {"01:00:00", 1440}, {"45:12:15", 65535}, {"46:00:00", std::nullopt}, {"1:00:00", std::nullopt},
    };
    // 45:12:15 is 45 * 1440 + 12 * 60 + 15 = 65535 minutes, the most two bytes can hold; 46:00:00
    // would be 66240.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        boxes.shown.clear();
        CSleepDialog sleep(&Panel(), window.get());
        EXPECT_EQ(sleep.ItemText(SleepDialogControl::SleepTime).toStdString(), "00:00:00");
        sleep.SetItemText(SleepDialogControl::SleepTime, c.text);
        const size_t from = WrittenCount();
        sleep.ButtonControl(DialogCommand::Ok)->click();
        // This asks whether there is a value, not whether it is nonzero, so 00:00:00 counts as an
        // accepted time.
        if (c.minutes)
        {
            // The minutes go high byte first, unlike the addresses: 1440 is 0x05A0, sent as 0x05
            // and 0xA0.
            EXPECT_EQ(Written(from),
                      (std::vector<Bytes>{{0xB1, 18, uint8_t(*c.minutes >> 8), uint8_t(*c.minutes & 0xFF)}}));
            EXPECT_EQ(sleep.result(), QDialog::Accepted);
            EXPECT_TRUE(boxes.shown.empty());
        }
        else
        {
            EXPECT_EQ(WrittenCount(), from);
            EXPECT_EQ(boxes.shown,
                      std::vector<std::string>{"Invalid or too big time - format is dd:hh:mm (max: 45:12:15)!"});
            EXPECT_EQ(sleep.ItemText(SleepDialogControl::SleepTime).toStdString(), c.text);
        }
    }

    CSleepDialog cancelled(&Panel(), window.get());
    const size_t from = WrittenCount();
    cancelled.ButtonControl(DialogCommand::Cancel)->click();
    EXPECT_EQ(WrittenCount(), from);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST_F(ScriptPanel, SleepButtonOpensAFreshDialog)
{
    ShowScript();
    std::string opened;
    // Queued before the click, because the click returns only when the modal dialog has closed;
    // the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget())
        {
            opened = modal->windowTitle().toStdString();
            auto* sleep = dynamic_cast<CSleepDialog*>(modal);
            if (sleep)
                opened += " " + sleep->ItemText(SleepDialogControl::SleepTime).toStdString();
            // Done whatever the type of the dialog, since one left open would keep the click from
            // returning.
            modal->close();
        }
    });
    ClickPanel(C::Sleep);
    EXPECT_EQ(opened, "Sleep 00:00:00");
}
