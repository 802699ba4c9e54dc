#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <gtest/gtest.h>

#include "device/DeviceIdentity.h"
#include "resources/ResourceIds.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "tests/device/VirtualTime.h"
#include "tests/support/Eventually.h"
#include "ui/CPanelScripts.h"
#include "ui/CPanelSettings.h"
#include "ui/CPanelStatus.h"
#include "ui/CQuorrelDlg.h"
#include "ui/kit/MessageBoxes.h"

// The window's settings file lies in the working directory: a test that
// exports or imports gets a folder of its own to work in.
struct WorkingFolder
{
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quorrel-panel-" + std::to_string(::getpid()) + "-" + FolderName());
    // A parameterised test's name holds a '/'.
    static std::string FolderName()
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }
    WorkingFolder()
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~WorkingFolder()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
};

// Message boxes answered by the test: every text shown is recorded, and each
// box takes the next queued answer (OK or Yes when none is queued).
class RecordedMessageBoxes final : public MessageBoxes
{
public:
    RecordedMessageBoxes() { m_previous = InstallMessageBoxes(this); }
    ~RecordedMessageBoxes() override { InstallMessageBoxes(m_previous); }

    MessageAnswer Show(QWidget*, const QString& text, MessageButtons buttons) override
    {
        shown.push_back(text.toStdString());
        if (whileShown)
            whileShown();
        if (!answers.empty())
        {
            MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }

    std::vector<std::string> shown;
    std::deque<MessageAnswer> answers;
    std::function<void()> whileShown; // what happens while a box is open, if anything

private:
    MessageBoxes* m_previous = nullptr;
};

// Runs the GUI thread's events until the condition holds, for what another
// thread hands over through the event queue (device changes). The bound only
// stops a broken test from hanging.
inline bool ProcessEventsUntil(const std::function<bool()>& condition)
{
    return Eventually(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        std::chrono::milliseconds(0), std::chrono::seconds(60));
}

// The ways the window can learn that the device has gone.
enum class NoticedBy
{
    FailedPoll,   // the next poll's write fails; the connection queues the disconnect report
    Reader,       // the reader finds the device gone and queues the report itself
    DeviceChange, // the device change arrives before any report is drained
};

// The main window on a simulated bus with one power supply, on virtual time
// that still lets the device's reader thread run.
class WindowFixture : public testing::Test
{
protected:
    ManualClock clock;
    SimulatedHidBus bus{clock};
    int device = bus.AddPowerSupply();
    RecordedMessageBoxes boxes;
    std::unique_ptr<CQuorrelDlg> window;

    WindowFixture() { LetReaderCatchUp(clock, bus, device); }
    ~WindowFixture() override { window.reset(); }

    SimulatedPowerSupply& Supply() { return bus.PowerSupply(device); }

    void Start()
    {
        window = std::make_unique<CQuorrelDlg>(bus, clock);
        window->OnInitDialog();
    }

    // Everything the device has answered so far reaches the window, as the
    // drain timer's next tick would hand it over.
    void Drain()
    {
        if (bus.IsPlugged(device))
        {
            ASSERT_TRUE(bus.AwaitReaderIdle(device));
        }
        window->OnTimer(CQuorrelDlg::DrainTimer);
    }

    void StartAndDrain()
    {
        Start();
        Drain();
    }

    // The device is unplugged, and the window learns it the way given.
    void LoseDevice(NoticedBy how)
    {
        bus.Unplug(device);
        switch (how)
        {
        case NoticedBy::FailedPoll:
            window->OnTimer(CQuorrelDlg::PollTimer);
            Drain();
            break;
        case NoticedBy::Reader:
            ASSERT_TRUE(Eventually([&] { return window->Connection()->DeviceGone(); }));
            Drain();
            break;
        case NoticedBy::DeviceChange:
            window->DeviceChanged();
            break;
        }
    }

    // The commands written to the device from `from` on, each cut to its
    // first `bytes` bytes (the rest is padding).
    std::vector<std::vector<uint8_t>> Written(size_t from = 0, size_t bytes = 4) const
    {
        std::vector<std::vector<uint8_t>> cut;
        auto all = bus.WrittenReports(device);
        for (size_t i = from; i < all.size(); ++i)
            cut.emplace_back(all[i].begin(), all[i].begin() + std::min(bytes, all[i].size()));
        return cut;
    }
    size_t WrittenCount() const { return bus.WrittenReports(device).size(); }

    void Click(int id) { window->ButtonControl(id)->click(); }
    std::string Text(int id) const { return window->ItemText(id).toStdString(); }
    std::string Title() const { return window->windowTitle().toStdString(); }
    std::string RegulatorSteps() const { return window->StatusPanelWindow()->RegulatorSteps().toStdString(); }
};

// The window shows panel (CQuorrelDlg's numbers, NoPanel when collapsed) and
// nothing else, and only checkedButton of the four panel buttons is checked.
inline void ExpectPanelShown(CQuorrelDlg& window, int panel, int checkedButton)
{
    const std::pair<int, QWidget*> panels[] = {{CQuorrelDlg::StatusPanel, window.StatusPanelWindow()},
                                               {CQuorrelDlg::SettingsPanel, window.SettingsPanelWindow()},
                                               {CQuorrelDlg::ScriptPanel, window.ScriptPanelWindow()}};
    EXPECT_EQ(window.CurrentPanel(), panel);
    for (const auto& [number, shown] : panels)
        EXPECT_EQ(shown->isVisibleTo(&window), number == panel) << "panel " << number;
    for (int button : {MainWindowControl::StatusButton, MainWindowControl::SettingsButton,
                       MainWindowControl::ScriptButton, MainWindowControl::MinimizeButton})
        EXPECT_EQ(window.IsChecked(button), button == checkedButton) << "button " << button;
}

// A report as the device sends it: the bytes given, then zeros up to 24.
inline HArray Report(std::vector<uint8_t> bytes, size_t length = DeviceReportLength)
{
    bytes.resize(length, 0);
    return HArray(static_cast<int32_t>(bytes.size()), bytes.data());
}
