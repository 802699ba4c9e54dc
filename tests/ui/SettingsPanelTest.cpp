/*
 * Drives the settings panel against a simulated device: the parameter list, saving one value,
 * factory defaults, and export and import of settings.ini. The panel shows a copy of the 64-byte
 * block at 0x3FC0; a save reads that block afresh, erases it, writes it back whole and reloads it,
 * and Save stays grey until the answers are in. Tests arrange the device, note WrittenCount,
 * click, and compare requests, memory, status text and message boxes, with Drain handing the
 * queued answers to the window. The last tests follow the first reads after start-up, which wait
 * for the event loop and do not need the panel.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QProgressBar>

#include "device/QuorrelProtocol.h"
#include "model/ParameterTable.h"
#include "tests/ui/UiFixture.h"
#include "transfer/SettingsTransfer.h"

namespace
{
namespace S = SettingsPanelControl;
using Bytes = std::vector<uint8_t>;

// One full read of the parameter block, from 0x3FC0 to 0x3FFF, with the address low byte first.
// Tests compare whole lists with it, so the order of the four requests counts too.
const std::vector<Bytes> BlockReads = {
    {0xA1, 0xC0, 0x3F, 0, 16}, {0xA1, 0xD0, 0x3F, 0, 16}, {0xA1, 0xE0, 0x3F, 0, 16}, {0xA1, 0xF0, 0x3F, 0, 16}};
} // namespace

class SettingsPanel : public WindowFixture
{
protected:
    CPanelSettings& Panel() { return *window->SettingsPanelWindow(); }
    // A failed ASSERT leaves only this helper, so after an unknown name the test runs on with the
    // old selection. The macro also needs the function to return void.
    void Select(const char* name)
    {
        const int entry = Panel().m_parameterList->findText(name);
        ASSERT_GE(entry, 0) << name;
        Panel().m_parameterList->setCurrentIndex(entry);
    }
    std::string PanelText(int id) { return Panel().ItemText(id).toStdString(); }
    void ClickPanel(int id) { Panel().ButtonControl(id)->click(); }
};

TEST_F(SettingsPanel, ListsThePlaceholderAndTheFortyListedParametersInSlotOrder)
{
    StartAndDrain();
    QComboBox* list = Panel().m_parameterList;
    ASSERT_EQ(list->count(), 41);
    EXPECT_EQ(list->itemText(0).toStdString(), "Select parameter ...");
    EXPECT_EQ(list->itemData(0).toInt(), -1);
    // Starting at -1 lets slot 0 come first. The slots have to rise but may leave gaps, so a row's
    // slot is taken from its item data and never worked out from the row number.
    int previousSlot = -1;
    for (int entry = 1; entry < list->count(); ++entry)
    {
        const int slot = list->itemData(entry).toInt();
        EXPECT_GT(slot, previousSlot);
        EXPECT_EQ(list->itemText(entry).toStdString(), ParameterAt(slot).name);
        previousSlot = slot;
    }
    for (const char* hidden : {"Ignition Debounce", "Max. allowed VIN voltage", "Off-delay TIME 0", "Hard-off TIME 0"})
        EXPECT_EQ(list->findText(hidden), -1) << hidden;
}

TEST_F(SettingsPanel, ShowsTheSelectedValueFromTheDevicesBlock)
{
    std::vector<uint8_t> voltage0 = {51};
    // Voltage 0 is byte 52 of the block, at 0x3FF4, and the raw 51 is shown as 12.01. It is
    // written before the start so that the first read brings it in.
    Supply().WriteMemory(0x3FC0 + 52, voltage0);
    StartAndDrain();
    ClickPanel(S::Save); // nothing happens with the placeholder selected
    EXPECT_EQ(PanelText(S::UnitText), "[---]");
    EXPECT_EQ(PanelText(S::ValueEdit), "");
    EXPECT_EQ(PanelText(S::DescriptionText), "");

    Select("Voltage 0");
    EXPECT_EQ(PanelText(S::ValueEdit), "12.01");
    EXPECT_EQ(PanelText(S::UnitText), "[V]");
    EXPECT_EQ(PanelText(S::DescriptionText), ParameterAt(*FindParameterSlot("Voltage 0")).description);

    // Going back to the placeholder has to clear the fields, or the voltage would stay on show
    // with no parameter selected.
    Select("Select parameter ...");
    EXPECT_EQ(PanelText(S::UnitText), "[---]");
    EXPECT_EQ(PanelText(S::ValueEdit), "");
}

TEST_F(SettingsPanel, SavingRewritesTheWholeBlockThenReadsItBack)
{
    StartAndDrain();
    const std::vector<uint8_t> before = Supply().ReadMemory(0x3FC0, 64);
    Select("Off-delay TIME 1");
    Panel().SetItemText(S::ValueEdit, "01:00:00");
    const size_t from = WrittenCount();

    ClickPanel(S::Save);

    // The block as the device holds it now (another program may have changed
    // it since the copy was read), the erase, the four writes, and the
    // panel's reload.
    auto sent = Written(from, 21);
    // Four reads, one erase, four writes and four reads again. Written keeps 21 bytes of each
    // request, so that the writes can be compared together with their 16 data bytes.
    ASSERT_EQ(sent.size(), 13u);
    for (int read = 0; read < 4; ++read)
        EXPECT_EQ(Bytes(sent[read].begin(), sent[read].begin() + 5), BlockReads[read]);
    EXPECT_EQ(Bytes(sent[4].begin(), sent[4].begin() + 5), (Bytes{0xA5, 0xC0, 0x3F, 0x00, 0x40}));
    std::vector<uint8_t> expected = before;
    // 01:00:00 is 3600 seconds, 0x0E10, stored high byte first in bytes 20 and 21.
    expected[20] = 0x0E;
    expected[21] = 0x10;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        Bytes write = {0xA3, uint8_t(0xC0 + 16 * quarter), 0x3F, 0x00, 16};
        // Quarter 1 carries bytes 16 to 31 and with them the change. The other three must repeat
        // the bytes as they were, because the erase took them as well.
        write.insert(write.end(), expected.begin() + 16 * quarter, expected.begin() + 16 * quarter + 16);
        EXPECT_EQ(sent[5 + quarter], write) << "quarter " << quarter;
    }
    for (int read = 0; read < 4; ++read)
        EXPECT_EQ(Bytes(sent[9 + read].begin(), sent[9 + read].begin() + 5), BlockReads[read]);
    EXPECT_EQ(Supply().ReadMemory(0x3FC0, 64), expected) << "bytes 8, 12, 31 and the unlisted parameters as read";
    EXPECT_FALSE(Panel().IsItemEnabled(S::Save)) << "until the block is read back";

    Drain();
    EXPECT_TRUE(Panel().IsItemEnabled(S::Save));
    EXPECT_EQ(PanelText(S::ValueEdit), "01:00:00");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SettingsPanel, RefusedValueSendsNothing)
{
    StartAndDrain();
    Select("Off-delay TIME 1");
    // 18:00:00 is 64800 seconds, which two bytes could still hold, so the refusal does not rest on
    // the storage size alone.
    Panel().SetItemText(S::ValueEdit, "18:00:00");
    const size_t from = WrittenCount();
    ClickPanel(S::Save);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Invalid or too big value!"});
    EXPECT_EQ(WrittenCount(), from);
    // A refusal starts no reload, so Save is not greyed as it is after a successful save.
    EXPECT_TRUE(Panel().IsItemEnabled(S::Save));
}

TEST_F(SettingsPanel, FactoryDefaultsAskFirst)
{
    StartAndDrain();
    // Zeros put into the device behind the panel's back make the effect visible: once the defaults
    // are loaded, the block must no longer be 64 zeros.
    Supply().WriteMemory(0x3FC0, std::vector<uint8_t>(64, 0));
    // The answer is set before the click, because the question is asked and answered within it.
    boxes.answers = {MessageAnswer::Cancel};
    size_t from = WrittenCount();
    ClickPanel(S::LoadDefaults);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Are you sure you want to load defaults?"});
    // Cancelling sends neither the command nor a reload.
    EXPECT_EQ(WrittenCount(), from);

    boxes.answers = {MessageAnswer::Ok};
    ClickPanel(S::LoadDefaults);
    auto sent = Written(from, 5);
    ASSERT_EQ(sent.size(), 5u);
    // Only four bytes of the command are compared; the fifth was kept for the sake of the reads
    // that follow it.
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 4), (Bytes{0xB1, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(std::vector<Bytes>(sent.begin() + 1, sent.end()), BlockReads);
    EXPECT_NE(Supply().ReadMemory(0x3FC0, 64), std::vector<uint8_t>(64, 0));
}

TEST_F(SettingsPanel, FactoryDefaultsWithoutADevice)
{
    StartAndDrain();
    bus.Unplug(device);
    window->OnTimer(CQuorrelDlg::PollTimer);
    window->OnTimer(CQuorrelDlg::DrainTimer);
    window->DeviceChanged(); // finds nothing: no connection
    ASSERT_EQ(window->Connection(), nullptr);
    ClickPanel(S::LoadDefaults);
    // This is the only box, so the connection is checked before the question about loading
    // defaults is put.
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"No device connected!"});
}

TEST_F(SettingsPanel, ExportAndImportButtonsReportProgressAndStatus)
{
    WorkingFolder folder;
    StartAndDrain();
    ClickPanel(S::ExportToFile);
    EXPECT_EQ(PanelText(S::StatusText), "SUCCESS (Device ===> File)");
    EXPECT_EQ(Panel().ProgressControl(S::Progress)->value(), 64);
    // The name is relative, so the file is looked for in the folder that is current at the time of
    // the click.
    ASSERT_TRUE(std::filesystem::exists("settings.ini"));

    // Set back to zero so that the 64 after the import cannot be left over from the export.
    Panel().ProgressControl(S::Progress)->setValue(0);
    const size_t from = WrittenCount();
    ClickPanel(S::ImportFromFile);
    EXPECT_EQ(PanelText(S::StatusText), "SUCCESS (Device <=== File)");
    EXPECT_EQ(Panel().ProgressControl(S::Progress)->value(), 64);
    auto sent = Written(from, 5);
    // Only the last four requests are compared, as the import's own come before them.
    EXPECT_EQ(std::vector<Bytes>(sent.end() - 4, sent.end()), BlockReads) << "the block is read again";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SettingsPanel, ADeviceFailingDuringTheImportFallsBackToFactoryDefaults)
{
    WorkingFolder folder;
    StartAndDrain();
    ClickPanel(S::ExportToFile);
    ASSERT_EQ(PanelText(S::StatusText), "SUCCESS (Device ===> File)");
    // Armed after the export and right before the import, so that it hits the import's first
    // write.
    Supply().CorruptNextWriteEchoes(1); // the first write's echo differs
    const size_t from = WrittenCount();

    ClickPanel(S::ImportFromFile);

    EXPECT_EQ(PanelText(S::StatusText), "WRITE ERROR (Device <=== File)");
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"The device stored other bytes at 0x3C00 than the file holds\n"
                                                    "Write error occured! Factory defaults loaded for parameters!"});
    auto sent = Written(from, 5);
    // The erase, one write, the command for the defaults and four reads. The import stops at the
    // first wrong echo, so the rest of the file is not sent.
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], (Bytes{CmdMemoryErase, 0x00, 0x3C, 0x00, 64}));
    EXPECT_EQ(sent[1], (Bytes{CmdMemoryWrite, 0x00, 0x3C, 0x00, 16}));
    EXPECT_EQ(Bytes(sent[2].begin(), sent[2].begin() + 4), (Bytes{0xB1, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(std::vector<Bytes>(sent.begin() + 3, sent.end()), BlockReads);
}

TEST_F(SettingsPanel, AFileThatIsNotASettingsFileIsRefusedAndNothingIsSent)
{
    WorkingFolder folder;
    StartAndDrain();
    // Binary mode keeps the line ends exactly as given here, two carriage returns and a newline,
    // and the message shows that each such group ends one line. The first two bytes of the third
    // line are not counted as data, which leaves 01 and 02 of the 16.
    std::ofstream("settings.ini", std::ios::binary) << "#header\r\r\n00\r\r\n10 3c 01 02\r\r\n";
    // 0x400 bytes from 0x3C00 take in the 0x3C0 bytes of the script and the parameter block right
    // behind them.
    const std::vector<uint8_t> memory = Supply().ReadMemory(0x3C00, 0x400);
    const size_t from = WrittenCount();

    ClickPanel(S::ImportFromFile);

    EXPECT_EQ(PanelText(S::StatusText), "FILE ERROR (Device <=== File)");
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"settings.ini, line 3: the data line has 2 of the 16 data bytes\n"
                                                    "Nothing was written to the device."});
    EXPECT_EQ(WrittenCount(), from) << "no request, not even a reload";
    EXPECT_EQ(Supply().ReadMemory(0x3C00, 0x400), memory);
    EXPECT_TRUE(window->Settings().IsComplete()) << "the panel's copy stays usable";
}

TEST_F(SettingsPanel, ImportWithoutAFileOnlyReloadsTheBlockAndSaysWhy)
{
    WorkingFolder folder;
    StartAndDrain();
    const size_t from = WrittenCount();
    ClickPanel(S::ImportFromFile);
    EXPECT_EQ(PanelText(S::StatusText), "FILE NOT FOUND (Device <=== File)");
    // A missing file still ends in a reload, unlike a file that is found and refused.
    EXPECT_EQ(Written(from, 5), BlockReads);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"settings.ini: No such file or directory"});
}

// A transfer takes its answers from the queue the window drains: the replies
// the panels and the status display are still owed must survive it, in order.
TEST_F(SettingsPanel, ATransferLeavesThePanelsPendingRepliesForTheDrain)
{
    WorkingFolder folder;
    StartAndDrain();
    // Makes the settings.ini that the import cases below read.
    ClickPanel(S::ExportToFile);
    ASSERT_EQ(PanelText(S::StatusText), "SUCCESS (Device ===> File)");
    // The cases start windows of their own, so this one is closed before the loop.
    window.reset();

    struct Case
    {
        int button;
        int transferButton;
        const char* status;
    };
    const Case cases[] = {
        {MainWindowControl::SettingsButton, S::ExportToFile, "SUCCESS (Device ===> File)"},
        {MainWindowControl::ScriptButton, S::ExportToFile, "SUCCESS (Device ===> File)"},
        {MainWindowControl::SettingsButton, S::ImportFromFile, "SUCCESS (Device <=== File)"},
        {MainWindowControl::ScriptButton, S::ImportFromFile, "SUCCESS (Device <=== File)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "panel button " << c.button << ", transfer " << c.transferButton);
        StartAndDrain();
        Supply().SetInputCount(90);
        window->OnTimer(CQuorrelDlg::PollTimer); // a status request, answered at once
        Click(c.button);                         // the panel's four reads, answered at once
        // The answers must be in the queue before the transfer starts, or it might not meet them
        // there and the test would prove nothing.
        ASSERT_TRUE(bus.AwaitReaderIdle(device));

        // In the script cases the window has switched to the other panel, yet this button belongs
        // to the settings panel. click() needs a button to be enabled, not to be on the screen.
        ClickPanel(c.transferButton); // before the drain has handed any of them on

        EXPECT_EQ(PanelText(S::StatusText), c.status);
        Drain();
        // The input count of 90 set above is shown as 14.02, so the answer to the poll outlived
        // the transfer.
        EXPECT_EQ(Text(MainWindowControl::VoltageIn), "14.02") << "the status report was dispatched";
        if (c.button == MainWindowControl::SettingsButton)
        {
            EXPECT_TRUE(window->Settings().IsComplete());
            EXPECT_TRUE(Panel().IsItemEnabled(S::ParameterList));
        }
        else
        {
            CPanelScripts& script = *window->ScriptPanelWindow();
            // Step 1 is selected, so the block is the first of the script. The match with the
            // device's memory shows that its four replies came through whole and in their places.
            EXPECT_EQ(script.BlockAddress(), 0x3C00u);
            EXPECT_TRUE(script.IsItemEnabled(ScriptPanelControl::SaveChanges));
            EXPECT_EQ(std::vector<uint8_t>(script.Block().begin(), script.Block().end()),
                      Supply().ReadMemory(0x3C00, 64));
        }
        EXPECT_TRUE(boxes.shown.empty());
        window.reset();
    }
}

// What went wrong with an export or import, arranged before the click.
enum class TransferFault
{
    None,
    TargetIsAFolder,    // settings.ini cannot be replaced
    NoFile,             // nothing to import
    NotASettingsFile,   // the file is refused before anything is sent
    FirstAnswerLost,    // the device does the first request but its answer never comes
    FirstEchoDiffers,   // the device keeps other bytes than were written
    DeviceLeavesMidway, // unplugged by the third request
};

// One row of the table: the fault to arrange, the button to click and what must be seen
// afterwards. The messages are compared as a whole list, so an empty one demands that no box
// appears.
struct TransferCase
{
    const char* what;
    int button;
    TransferFault fault;
    const char* status;                // the status text, as it always was
    std::vector<std::string> messages; // the reason, and what followed from it; none for success
};

// GoogleTest finds this function by argument-dependent lookup and prints the name instead of the
// raw bytes of the row. It has to stay in the same namespace as TransferCase for that.
void PrintTo(const TransferCase& c, std::ostream* out)
{
    *out << c.what;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one the fixture already has.
class SettingsPanelTransfer : public SettingsPanel, public testing::WithParamInterface<TransferCase>
{
protected:
    WorkingFolder folder;

    void Arrange(TransferFault fault)
    {
        // An import that is to get as far as the device needs a good file first. It is made from
        // the simulated memory directly, so no request is sent that could use up the fault armed
        // below.
        if (GetParam().button == S::ImportFromFile && fault != TransferFault::NoFile &&
            fault != TransferFault::NotASettingsFile)
        {
            SettingsMemory memory;
            const std::vector<uint8_t> bytes = Supply().ReadMemory(0x3C00, 0x400);
            std::copy(bytes.begin(), bytes.end(), memory.begin());
            std::ofstream("settings.ini", std::ios::binary) << SettingsFileText(memory);
        }
        switch (fault)
        {
        case TransferFault::None:
        // Nothing to do for NoFile: the file left out above is itself the fault.
        case TransferFault::NoFile:
            break;
        case TransferFault::TargetIsAFolder:
            std::filesystem::create_directory("settings.ini");
            break;
        case TransferFault::NotASettingsFile:
            std::ofstream("settings.ini", std::ios::binary) << "#header\r\r\n00\r\r\n10 3c 01 02\r\r\n";
            break;
        case TransferFault::FirstAnswerLost:
            Supply().DropNextReplies(1);
            break;
        case TransferFault::FirstEchoDiffers:
            Supply().CorruptNextWriteEchoes(1);
            break;
        case TransferFault::DeviceLeavesMidway:
            // An import opens with an erase and a write, so the third request finds it well under
            // way; an export is then still reading.
            bus.DisappearOnCommand(device, 3);
            break;
        }
    }
};

// Every failed transfer keeps its status text and says why beside it, in
// the same words quorrelctl uses; a transfer that succeeds says nothing more.
TEST_P(SettingsPanelTransfer, AFailureSaysWhyBesideItsStatus)
{
    const TransferCase& c = GetParam();
    StartAndDrain();
    // This has to follow StartAndDrain, or the reads at start-up would meet the fault before the
    // transfer does.
    Arrange(c.fault);

    ClickPanel(c.button);

    EXPECT_EQ(PanelText(S::StatusText), c.status);
    EXPECT_EQ(boxes.shown, c.messages);
}

// The table joins this to a std::string holding the reason, as two plain character pointers cannot
// be added.
constexpr const char* DefaultsLoaded = "Write error occured! Factory defaults loaded for parameters!";

// How a failed import ends depends on the connection: while the device is there, the second line
// reports the defaults loaded, and once it has gone, that line says no device is connected. A loss
// during an export gives just the one line and counts as a timeout.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SettingsPanelTransfer,
    testing::ValuesIn(std::vector<TransferCase>{
        {"export done", S::ExportToFile, TransferFault::None, "SUCCESS (Device ===> File)", {}},
        {"export over a folder",
         S::ExportToFile,
         TransferFault::TargetIsAFolder,
         "ERROR (Device ===> File)",
         {"settings.ini is a directory"}},
        {"export unanswered",
         S::ExportToFile,
         TransferFault::FirstAnswerLost,
         "TIMEOUT ERROR (Device ===> File)",
         {"No answer from the device to the read of 0x3C00"}},
        {"export from a device that leaves",
         S::ExportToFile,
         TransferFault::DeviceLeavesMidway,
         "TIMEOUT ERROR (Device ===> File)",
         {"The device went away during the export"}},
        {"import done", S::ImportFromFile, TransferFault::None, "SUCCESS (Device <=== File)", {}},
        {"import without a file",
         S::ImportFromFile,
         TransferFault::NoFile,
         "FILE NOT FOUND (Device <=== File)",
         {"settings.ini: No such file or directory"}},
        {"import of a file that is not a settings file",
         S::ImportFromFile,
         TransferFault::NotASettingsFile,
         "FILE ERROR (Device <=== File)",
         {"settings.ini, line 3: the data line has 2 of the 16 data bytes\nNothing was written to the device."}},
        {"import with an echo that differs",
         S::ImportFromFile,
         TransferFault::FirstEchoDiffers,
         "WRITE ERROR (Device <=== File)",
         {std::string("The device stored other bytes at 0x3C00 than the file holds\n") + DefaultsLoaded}},
        {"import to a device that leaves",
         S::ImportFromFile,
         TransferFault::DeviceLeavesMidway,
         "WRITE ERROR (Device <=== File)",
         {"The device went away during the import\nNo device connected!"}},
    }),
    [](const testing::TestParamInfo<TransferCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "import done"
        // becomes import_done. Names must also stay unique after the change: two rows that differ
        // only in punctuation would clash.
        std::string name = info.param.what;
        // isalnum is undefined for a negative char, hence the cast to unsigned char.
        for (char& letter : name)
            if (!std::isalnum(static_cast<unsigned char>(letter)))
                letter = '_';
        return name;
    });

// A program about to show the window sends the panel's first block reads from
// the event loop, so that the window is mapped without waiting for them; the
// panel then holds the same block. A connection lost before the loop runs
// takes its reads with it: nothing is asked of the next connection twice, and
// nothing of a device that has gone.
TEST_F(SettingsPanel, FirstReadsAfterShowWaitForTheEventLoopAndBelongToTheirConnection)
{
    struct Case
    {
        const char* name;
        bool loseDeviceFirst;
    };
    const Case cases[] = {{"the device stays", false}, {"the device goes before the loop runs", true}};
    // Counts whole sets of reads by their first request, the one for 0x3FC0, so a status request
    // sent in between does not disturb the number.
    const auto blockReadsIn = [](const std::vector<Bytes>& sent) {
        return std::count(sent.begin(), sent.end(), BlockReads.front());
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> voltage0 = {51};
        Supply().WriteMemory(0x3FC0 + 52, voltage0);
        const size_t from = WrittenCount();
        window = std::make_unique<CQuorrelDlg>(bus, clock);
        window->OnInitDialog(CQuorrelDlg::FirstBlockReads::AfterShow);
        EXPECT_EQ(blockReadsIn(Written(from, 5)), 0) << "the reads wait for the event loop";
        EXPECT_FALSE(window->Settings().IsComplete());
        EXPECT_FALSE(Panel().Control(S::ValueEdit)->isEnabled()) << "the panel waits as for the reads' answers";

        if (c.loseDeviceFirst)
        {
            LoseDevice(NoticedBy::DeviceChange);
            // Gives reads that might still be waiting in the event loop their chance to go out, so
            // the zero below means that they were dropped and not merely late.
            QCoreApplication::processEvents();
            EXPECT_EQ(blockReadsIn(Written(from, 5)), 0);
            EXPECT_FALSE(window->Settings().IsComplete());
            continue;
        }
        // Runs the loop only until the first set of reads has gone out; the answers reach the
        // window in Drain.
        ASSERT_TRUE(ProcessEventsUntil([&] { return blockReadsIn(Written(from, 5)) == 1; }));
        const size_t afterReads = WrittenCount();
        Drain();
        EXPECT_TRUE(window->Settings().IsComplete());
        Select("Voltage 0");
        EXPECT_EQ(PanelText(S::ValueEdit), "12.01");
        // Another round of the loop, so that a second set still waiting would be sent now and
        // counted from afterReads.
        QCoreApplication::processEvents();
        EXPECT_EQ(blockReadsIn(Written(afterReads, 5)), 0) << "the reads go out once";
    }
}

// The block is read at start-up whether the panel has been built or not: the
// main window's "Set and save VOut" and the voltage history's thresholds
// follow the copy, and the panel, built when first shown, shows the copy.
TEST_F(SettingsPanel, TheBlockIsReadWithoutThePanelAndThePanelShowsItOnceShown)
{
    namespace M = MainWindowControl;
    std::vector<uint8_t> voltage0 = {51};
    Supply().WriteMemory(0x3FC0 + 52, voltage0);
    window = std::make_unique<CQuorrelDlg>(bus, clock);
    window->OnInitDialog(CQuorrelDlg::FirstBlockReads::AfterShow);
    EXPECT_FALSE(window->IsItemEnabled(M::SetAndSaveVoltage)) << "as the reads leave it until their answers";
    // Taken after OnInitDialog without missing a read, because the reads wait for the event loop.
    const size_t from = WrittenCount();
    // Waits for the last of the four requests, the one for 0x3FF0, so that the whole set is out
    // before Drain.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const std::vector<Bytes> sent = Written(from, 5);
        return std::count(sent.begin(), sent.end(), BlockReads.back()) == 1;
    }));
    Drain();

    // The panels have no meta-object of their own: findChild would take any dialog.
    const auto panelBuilt = [&] {
        const QObjectList children = window->children();
        return std::any_of(children.begin(), children.end(),
                           [](QObject* child) { return dynamic_cast<CPanelSettings*>(child) != nullptr; });
    };
    EXPECT_FALSE(panelBuilt()) << "not built before it is shown";
    EXPECT_TRUE(window->Settings().IsComplete());
    EXPECT_TRUE(window->IsItemEnabled(M::SetAndSaveVoltage));
    const std::vector<uint8_t> device = Supply().ReadMemory(ParameterBlockBase, ParameterBlockSize);
    // Compares as many bytes as were read from the device, so the window's copy must be at least
    // that long.
    EXPECT_TRUE(std::equal(device.begin(), device.end(), window->Settings().Bytes().begin()));

    window->ButtonControl(M::SettingsButton)->click();
    ASSERT_TRUE(panelBuilt());
    // isVisibleTo tells whether the panel would be seen once its window is shown, so the check
    // does not depend on the window itself being on the screen.
    EXPECT_TRUE(Panel().isVisibleTo(window.get()));
    EXPECT_FALSE(Panel().IsItemEnabled(S::Save)) << "the switch to the panel reads the block again";
    Drain();
    EXPECT_TRUE(Panel().IsItemEnabled(S::Save));
    Select("Voltage 0");
    EXPECT_EQ(PanelText(S::ValueEdit), "12.01");
}
