#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "device/DeviceDetector.h"
#include "device/HIDDevice.h"
#include "device/HIDQuorrel.h"
#include "device/hid/HidBus.h"
#include "model/ReportDecoder.h"
#include "model/VoltageHistory.h"
#include "support/Clock.h"
#include "support/HArray.h"
#include "transfer/ConnectionSource.h"
#include "transfer/MemoryLock.h"
#include "ui/SettingsBlock.h"
#include "ui/kit/TemplateDialog.h"

class CPanelScripts;
class CPanelSettings;
class CPanelStatus;

// The main window: finds and opens the power supply, polls it on one timer
// and on the other drains its reports into the dispatcher (HandleReport),
// switches its outputs and shows one of the three panels below its top row.
// Device changes reported by the detector's thread are handed to the GUI
// thread, and the reader thread's reports wait in the connection's queue for
// the drain; everything else of the window runs on the GUI thread.
class CQuorrelDlg : public TemplateDialog, public DeviceDetector, public ConnectionSource
{
public:
    static constexpr int DrainTimer = 1;
    static constexpr int PollTimer = 2;
    static constexpr int DrainPeriodMs = 200;
    static constexpr int PollPeriodMs = 1000;                 // connected at start-up
    static constexpr int PollPeriodAfterDeviceChangeMs = 500; // reconnected
    static constexpr int PanelX = 15;
    static constexpr int PanelY = 150;
    static constexpr int PanelWidth = 540;
    static constexpr int PanelHeight = 400;
    static constexpr int PanelAreaHeight = 420; // what the window grows by to show a panel

    enum Panel
    {
        NoPanel = 0,
        StatusPanel = 1,
        SettingsPanel = 2,
        ScriptPanel = 3,
    };

    explicit CQuorrelDlg(HidBus& bus, Clock& clock = Clock::System());
    ~CQuorrelDlg() override;

    // When the settings panel's first block reads go out. Each read waits
    // for the device's reader to hand its answer over; a program about to
    // show the window sends them from the event loop, once the window is
    // mapped, so that the window does not wait for them.
    enum class FirstBlockReads
    {
        AtOnce,
        AfterShow,
    };
    bool OnInitDialog(FirstBlockReads reads = FirstBlockReads::AtOnce);
    // OnInitDialog, then the window runs modally until it is closed.
    int DoModal();

    void Connect(bool afterDeviceChange, FirstBlockReads reads = FirstBlockReads::AtOnce);
    // From the detector's thread: queues DeviceChanged on the GUI thread.
    void OnDeviceChange() override;
    // The work of a device change, on the GUI thread.
    void DeviceChanged();

    void OnTimer(int id) override;
    void HandleReport(const HArray& report);

    void ShowStatusPanel();
    void ShowSettingsPanel();
    void ShowScriptPanel();
    void CollapsePanels();
    void OnSysCommand(int command);

    // Enter does nothing; Escape and the close box end the program.
    void OnOK() override;

    // The output controls.
    void OnAuxOutput();
    void OnPowerSwitch();
    void OnVOutOn();
    void OnSetVoltageVolatile();
    void OnSetAndSaveVoltage();
    void OnStepUp();
    void OnStepDown();

    // What the panels (and tests) use.
    HIDQuorrel* Connection() override { return m_connection.get(); }
    // The dispatcher drains the same queue as the settings-file transfers.
    bool KeepsOtherReports() const override { return true; }
    // Counts the connections made; a panel's copy read on one of them may
    // only be written back on the same one.
    uint64_t ConnectionNumber() const { return m_connectionNumber; }
    // The clock of the device link's waits.
    Clock& LinkClock() const { return m_clock; }
    // The device's memory lock for one change of its memory (an export, an
    // import, factory defaults, a block's save), held while `lock` lives:
    // waits for another program that holds it up to MemoryLock's bound. False
    // when that program kept it: a message box over `parent` has said so,
    // and nothing may be sent. Without a device, true with no lock: the
    // request itself finds no device and says so.
    bool TakeMemoryTurn(QWidget* parent, std::unique_ptr<MemoryLock>& lock);
    // A copy's block reads under the memory lock, so that the copy is never
    // read while another program changes the memory: taken (as by
    // TakeMemoryTurn, a refusal told over `parent`) before the reads go out,
    // the copy's `reader` is then a reader until EndBlockRead, until
    // ReadTurnBoundMs have passed by the drain, or until the connection goes;
    // the lock goes with the last reader. Memory answers queued before the
    // turn came are another program's and are dropped, and the dispatcher
    // hands memory answers to readers only. False when another program kept
    // the lock: nothing may be sent.
    bool BeginBlockRead(const void* reader, QWidget* parent);
    void EndBlockRead(const void* reader);
    bool IsReadingBlock(const void* reader) const { return m_blockReaders.contains(reader); }
    static constexpr uint32_t ReadTurnBoundMs = 2000;
    // The device's parameter block as the window holds it, read whether the
    // settings panel has been built or not.
    SettingsBlock& Settings() { return m_settingsBlock; }
    CPanelStatus* StatusPanelWindow() const { return m_statusPanel.get(); }
    // The settings and script panels are built when first asked for (shown,
    // or reached by a caller): they are hidden at start-up, and building
    // them before the window is mapped would only make the window come later.
    CPanelSettings* SettingsPanelWindow();
    CPanelScripts* ScriptPanelWindow();
    int CurrentPanel() const { return m_currentPanel; }
    int VoltageConfig() const { return m_voltageConfig; }
    uint8_t FirmwareByte() const { return m_firmwareByte; }
    // The voltages of the status reports of the last hour, and their window.
    const VoltageHistory& History() const { return m_voltageHistory; }
    void ShowVoltageHistory();
    // The voltage history's window (a VoltageHistoryWindow, made by its module); null until first shown.
    QWidget* VoltageHistoryView() const { return m_historyWindow; }
    // Draws the open history window anew: after each status report, and
    // whenever the parameter block is read anew or forgotten, since the
    // ignition thresholds are drawn only while the block is known.
    void RedrawVoltageHistory();

protected:
    // The window's context menu: the About box and the voltage history, then
    // the window's actions (QWidget::addAction), which a program built on the
    // window adds for items of its own.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Every queued report, oldest first: what each drain tick does.
    void DrainReports();
    // The first report of connection `number` has been queued: it is
    // handled now rather than at the next drain tick, so that the title and
    // the status show as soon as the device has answered.
    void OnFirstReport(uint64_t number);
    void ApplyStatus(const StatusView& status);
    // The one disconnected state, whether the disconnect report or a device
    // change brought the news first.
    void ShowDisconnected();
    void OnOutputToggled(int controlId, uint8_t subCode);
    // The steps both voltage buttons share; false when the entry was refused.
    bool SetVoltage();
    void OnStepButton(uint8_t subCode);
    void SelectPanelButton(int controlId);
    TemplateDialog* PanelWindow(int panel);
    // Checks `button` alone; unless `panel` is shown already, hides the
    // panel shown (or grows the window when none is) and shows `panel`.
    // False when there was nothing to do.
    bool MakeRoomFor(int panel, int button);
    void PlaceHiddenPanel(TemplateDialog* panel);
    void GrowBy(int pixels);
    void Disconnect();
    void EndAllBlockReads();
    void UpdateVoltageTexts();

    HidBus& m_bus;
    Clock& m_clock;
    std::unique_ptr<HIDDevice> m_device;      // the open device; destroyed after the connection
    std::unique_ptr<HIDQuorrel> m_connection; // null while no device is connected
    std::unique_ptr<MemoryLock> m_readTurn;   // held for the panels' block reads; goes before the device
    std::set<const void*> m_blockReaders;     // the copies whose block reads are answered under it
    uint64_t m_readTurnEndsMs = 0;
    SettingsBlock m_settingsBlock{*this}; // outlives the panels, the settings panel shows it
    std::unique_ptr<CPanelStatus> m_statusPanel;
    std::unique_ptr<CPanelSettings> m_settingsPanel;
    std::unique_ptr<CPanelScripts> m_scriptPanel;
    int m_currentPanel = NoPanel;
    int m_drainTimer = -1;
    int m_pollTimer = -1;
    int m_voltageConfig = -1;
    uint64_t m_connectionNumber = 0;
    bool m_pollStatusNext = true;
    uint8_t m_firmwareByte = 0;
    std::string m_refusedPath; // the power supply last found but not opened, already named to the user
    QString m_voltageIn;
    QString m_ignition;
    QString m_voltageOut;
    VoltageHistory m_voltageHistory;
    QWidget* m_historyWindow = nullptr; // made when first asked for; a child of this window
};
