#include "ui/CQuorrelDlg.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include "device/DeviceIdentity.h"
#include "device/HIDDevices.h"
#include "device/QuorrelProtocol.h"
#include "model/ParameterTable.h"
#include "model/UserTexts.h"
#include "model/ValueCodecs.h"
#include "resources/ResourceIds.h"
#include "ui/CAboutDlg.h"
#include "ui/CPanelScripts.h"
#include "ui/CPanelSettings.h"
#include "ui/CPanelStatus.h"
#include "ui/VoltageHistoryModule.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/ResourceArt.h"
#include "ui/kit/WaitCursor.h"

namespace
{
namespace C = MainWindowControl;

const char* const SteppingState = "07"; // the converter state in which the regulator can be stepped
constexpr int ModalRetryMs = 100;

// The panel buttons act as one group: exactly one of them is checked.
constexpr int PanelButtons[] = {C::StatusButton, C::SettingsButton, C::ScriptButton, C::MinimizeButton};

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}
} // namespace

CQuorrelDlg::CQuorrelDlg(HidBus& bus, Clock& clock)
    : TemplateDialog(ResourceId::MainWindow, nullptr), DeviceDetector(bus), m_bus(bus), m_clock(clock)
{
    setWindowIcon(LoadIconResource(ResourceId::AppIcon));
    connect(ButtonControl(C::StatusButton), &QAbstractButton::clicked, this, [this] { ShowStatusPanel(); });
    connect(ButtonControl(C::SettingsButton), &QAbstractButton::clicked, this, [this] { ShowSettingsPanel(); });
    connect(ButtonControl(C::ScriptButton), &QAbstractButton::clicked, this, [this] { ShowScriptPanel(); });
    connect(ButtonControl(C::MinimizeButton), &QAbstractButton::clicked, this, [this] { CollapsePanels(); });
    connect(ButtonControl(C::AuxOutput), &QAbstractButton::clicked, this, [this] { OnAuxOutput(); });
    connect(ButtonControl(C::PowerSwitch), &QAbstractButton::clicked, this, [this] { OnPowerSwitch(); });
    connect(ButtonControl(C::VOutOn), &QAbstractButton::clicked, this, [this] { OnVOutOn(); });
    connect(ButtonControl(C::SetVoltageVolatile), &QAbstractButton::clicked, this, [this] { OnSetVoltageVolatile(); });
    connect(ButtonControl(C::SetAndSaveVoltage), &QAbstractButton::clicked, this, [this] { OnSetAndSaveVoltage(); });
    connect(ButtonControl(C::StepUp), &QAbstractButton::clicked, this, [this] { OnStepUp(); });
    connect(ButtonControl(C::StepDown), &QAbstractButton::clicked, this, [this] { OnStepDown(); });
    // Device changes are watched from the start; each one reaches the GUI
    // thread as a queued call, which waits until the window is running.
    StartDetecting();
}

CQuorrelDlg::~CQuorrelDlg()
{
    // No device change may be queued once the window starts going away.
    StopDetecting();
    if (m_connection)
    {
        KillTimer(m_pollTimer);
        KillTimer(m_drainTimer);
    }
    // The connection stops taking reports before its queue goes, then the
    // device stops its reader.
    EndAllBlockReads();
    m_connection.reset();
    m_device.reset();
    m_statusPanel.reset();
    m_settingsPanel.reset();
    m_scriptPanel.reset();
}

bool CQuorrelDlg::OnInitDialog(FirstBlockReads reads)
{
    m_statusPanel = std::make_unique<CPanelStatus>(this);
    m_settingsPanel.reset();
    m_scriptPanel.reset();
    // "Set and save VOut" is left to the first reload: when no device is
    // found at start-up it stays enabled.
    m_settingsBlock.Reset(false);
    PlaceHiddenPanel(m_statusPanel.get());

    GrowBy(-PanelAreaHeight);
    m_currentPanel = NoPanel;
    setWindowTitle(QString::fromUtf8(DisconnectedTitle));
    m_drainTimer = -1;
    m_pollTimer = -1;
    Connect(false, reads);
    ShowStatusPanel();
    return true;
}

void CQuorrelDlg::PlaceHiddenPanel(TemplateDialog* panel)
{
    panel->setGeometry(QRect(QPoint(PanelX, PanelY), QSize(PanelWidth, PanelHeight)));
    panel->hide();
}

CPanelSettings* CQuorrelDlg::SettingsPanelWindow()
{
    if (!m_settingsPanel)
    {
        m_settingsPanel = std::make_unique<CPanelSettings>(this);
        m_settingsBlock.SetPanel(m_settingsPanel.get());
        m_settingsPanel->OnInitDialog();
        PlaceHiddenPanel(m_settingsPanel.get());
        // Below the script panel, as when it was made first; the panels are
        // shown one at a time, so their order in the focus chain is not felt.
        if (m_scriptPanel)
            m_settingsPanel->stackUnder(m_scriptPanel.get());
    }
    return m_settingsPanel.get();
}

CPanelScripts* CQuorrelDlg::ScriptPanelWindow()
{
    if (!m_scriptPanel)
    {
        // Made last, as it always was: it stays last in the focus chain and
        // above the other panels.
        m_scriptPanel = std::make_unique<CPanelScripts>(this);
        m_scriptPanel->OnInitDialog();
        PlaceHiddenPanel(m_scriptPanel.get());
    }
    return m_scriptPanel.get();
}

int CQuorrelDlg::DoModal()
{
    OnInitDialog(FirstBlockReads::AfterShow);
    return exec();
}

void CQuorrelDlg::Connect(bool afterDeviceChange, FirstBlockReads reads)
{
    HIDDevices devices(m_bus, m_clock);
    HIDDescriptor* found = devices.ChooseDevice(DeviceManufacturer);
    if (!found)
    {
        // A power supply that is there but may not be opened is named, with
        // the reason: at start-up in place of "Device not found", and after a
        // device change once for each node that newly refuses.
        const std::vector<OpenRefusal>& refused = devices.Refused();
        const bool newRefusal = !refused.empty() && refused.front().Path() != m_refusedPath;
        m_refusedPath = refused.empty() ? std::string() : refused.front().Path();
        if (!afterDeviceChange)
        {
            EnableItem(C::SettingsButton, false);
            EnableItem(C::ScriptButton, false);
            ShowMessage(this, refused.empty() ? QString::fromUtf8(DeviceNotFoundText)
                                              : QString::fromStdString(refused.front().Message()));
        }
        else if (newRefusal)
        {
            ShowMessage(this, QString::fromStdString(refused.front().Message()));
        }
        return;
    }
    m_refusedPath.clear();
    if (afterDeviceChange)
        m_settingsBlock.Reset(false);

    m_device.reset(devices.OpenDevice(found));
    const uint64_t number = ++m_connectionNumber;
    // The reader queues the first report on its own thread; it reaches the
    // GUI thread as a queued call, as device changes do.
    m_connection = std::make_unique<HIDQuorrel>(m_device.get(), m_clock, [this, number] {
        QMetaObject::invokeMethod(
            this, [this, number] { OnFirstReport(number); }, Qt::QueuedConnection);
    });
    if (afterDeviceChange)
        setWindowTitle(QString::fromUtf8(ConnectedTitle));

    m_drainTimer = SetTimer(DrainTimer, DrainPeriodMs);
    m_pollTimer = SetTimer(PollTimer, afterDeviceChange ? PollPeriodAfterDeviceChangeMs : PollPeriodMs);
    m_connection->SendCommand(CmdStatusRequest);
    m_connection->SendCommand(CmdControl, {CtlConnectInit, 0, 0});
    m_statusPanel->SetRegulatorSteps(QString::fromUtf8(UndefinedText));
    if (afterDeviceChange)
    {
        EnableItem(C::SettingsButton, true);
        EnableItem(C::ScriptButton, true);
    }
    if (reads == FirstBlockReads::AtOnce)
    {
        m_settingsBlock.Reload(!afterDeviceChange);
        return;
    }
    // The copy and the controls are left as the reads would leave them
    // until their answers came; the reads wait for the event loop. A device
    // change or a loss before then has made or dropped a connection of its
    // own, and this one's reads with it.
    m_settingsBlock.Reset(!afterDeviceChange);
    QTimer::singleShot(0, this, [this, number, afterDeviceChange] {
        if (!m_connection || m_connectionNumber != number)
            return;
        // The window's mapping may still wait in the connection to the
        // window system, behind the reads: it goes out first.
        QGuiApplication::sync();
        m_settingsBlock.Reload(!afterDeviceChange);
    });
}

void CQuorrelDlg::OnDeviceChange()
{
    QMetaObject::invokeMethod(
        this, [this] { DeviceChanged(); }, Qt::QueuedConnection);
}

void CQuorrelDlg::DeviceChanged()
{
    // Before the window is initialised there is nothing to reconnect; its
    // initialisation connects anyway.
    if (!m_statusPanel)
        return;
    // A message box or the About box runs its own event loop inside some
    // handler; the change waits until that handler is done.
    if (OpenModalCount() > 0)
    {
        QTimer::singleShot(ModalRetryMs, this, [this] { DeviceChanged(); });
        return;
    }
    // A healthy connection stays: the change was some other device. The
    // port is asked too, since this change may be the device's own removal
    // (or a replug under the same path) that the reader has not seen yet.
    if (m_connection && m_device->IsOpen() && m_device->IsReading() && m_device->ConfirmPresent())
        return;
    setWindowTitle(QString::fromUtf8(DisconnectedTitle));
    if (m_connection)
    {
        // The disconnect report may still be queued, or not made at all when
        // no write has failed yet; it goes with the connection, so its state
        // is entered here. Neither panel keeps a copy from the lost device.
        ShowDisconnected();
        Disconnect();
    }
    Connect(true);
}

void CQuorrelDlg::Disconnect()
{
    KillTimer(m_pollTimer);
    KillTimer(m_drainTimer);
    m_drainTimer = -1;
    m_pollTimer = -1;
    m_voltageConfig = -1;
    m_pollStatusNext = true;
    m_firmwareByte = 0;
    SetItemText(C::SetAndSaveVoltage, QString::fromUtf8(SaveVoltageCaptionUnknown));
    EndAllBlockReads();
    m_connection.reset();
    m_device.reset();
}

void CQuorrelDlg::OnTimer(int id)
{
    if (!m_connection)
        return;
    if (id == DrainTimer)
    {
        DrainReports();
    }
    else if (id == PollTimer)
    {
        if (m_pollStatusNext)
            m_connection->SendCommand(CmdStatusRequest);
        else if (m_firmwareByte > FirmwareWithRegulatorSteps)
            m_connection->SendCommand(CmdControl, {CtlRegulatorSteps, 0, 0});
        m_pollStatusNext = !m_pollStatusNext;
    }
}

void CQuorrelDlg::DrainReports()
{
    // Every queued report, oldest first, in this one go.
    while (HArray* report = m_connection->PopReport())
    {
        std::unique_ptr<HArray> owned(report);
        HandleReport(*owned);
        if (!m_connection)
            break;
    }
    // The answers of a panel's reads have arrived by now, or are not coming.
    if (!m_blockReaders.empty() && m_clock.NowMs() >= m_readTurnEndsMs)
        EndAllBlockReads();
    UpdateVoltageTexts();
}

void CQuorrelDlg::OnFirstReport(uint64_t number)
{
    // A connection made since, or none: its own first report comes, or none.
    if (m_connection && number == m_connectionNumber)
        DrainReports();
}

void CQuorrelDlg::HandleReport(const HArray& report)
{
    const DecodedReport decoded = DecodeReport(report);
    switch (decoded.action)
    {
    case ReportAction::Ignore:
        return;
    case ReportAction::Status:
        ApplyStatus(decoded.status);
        return;
    case ReportAction::ParameterBlock:
        if (IsReadingBlock(&m_settingsBlock))
            m_settingsBlock.OnBlockReply(decoded.address, report);
        return;
    case ReportAction::ScriptMemory:
        if (IsReadingBlock(m_scriptPanel.get()))
            m_scriptPanel->OnStepBlockReply(decoded.address, report);
        return;
    case ReportAction::RegulatorSteps:
        m_statusPanel->SetRegulatorSteps(FromStd(decoded.text));
        return;
    case ReportAction::CommandError:
        ShowMessage(this, FromStd(decoded.text));
        return;
    case ReportAction::Disconnected:
        ShowDisconnected();
        return;
    }
}

void CQuorrelDlg::ApplyStatus(const StatusView& status)
{
    if (status.voltageConfig != m_voltageConfig)
    {
        m_voltageConfig = status.voltageConfig;
        SetItemText(C::SetAndSaveVoltage, FromStd(SaveVoltageCaption(m_voltageConfig)));
    }
    m_voltageIn = FromStd(status.voltageIn);
    m_ignition = FromStd(status.ignition);
    m_voltageOut = FromStd(status.voltageOut);
    m_voltageHistory.Add({m_clock.NowMs(), status.voltsIn, status.voltsIgnition, status.voltsOut});
    RedrawVoltageHistory();
    SetChecked(C::PowerSwitch, status.powerSwitchOn);
    SetChecked(C::VOutOn, status.voutOn);
    SetChecked(C::AuxOutput, status.auxOn);
    UpdateVoltageTexts();
    m_statusPanel->ShowStatus(status);
    m_firmwareByte = status.firmwareByte;
    setWindowTitle(FromStd(status.title));
}

void CQuorrelDlg::UpdateVoltageTexts()
{
    SetItemText(C::VoltageIn, m_voltageIn);
    SetItemText(C::Ignition, m_ignition);
    SetItemText(C::VoltageOut, m_voltageOut);
}

void CQuorrelDlg::ShowDisconnected()
{
    setWindowTitle(QString::fromUtf8(DisconnectedTitle));
    EnableItem(C::SettingsButton, false);
    EnableItem(C::ScriptButton, false);
    // The chart leaves the time the device is away empty.
    m_voltageHistory.Break();
    m_settingsBlock.Reset(true); // the chart's thresholds go with the block
    if (m_scriptPanel)           // one never built has no copy to forget
        m_scriptPanel->ForgetBlock();
    if (m_currentPanel == SettingsPanel || m_currentPanel == ScriptPanel)
        ShowStatusPanel();
}

void CQuorrelDlg::SelectPanelButton(int controlId)
{
    for (int button : PanelButtons)
        SetChecked(button, button == controlId);
}

void CQuorrelDlg::GrowBy(int pixels)
{
    // The top-left corner and the width stay; the bottom edge moves.
    setFixedSize(width(), height() + pixels);
    update();
}

TemplateDialog* CQuorrelDlg::PanelWindow(int panel)
{
    switch (panel)
    {
    case StatusPanel:
        return m_statusPanel.get();
    case SettingsPanel:
        return SettingsPanelWindow();
    case ScriptPanel:
        return ScriptPanelWindow();
    default:
        return nullptr;
    }
}

bool CQuorrelDlg::MakeRoomFor(int panel, int button)
{
    SelectPanelButton(button);
    if (m_currentPanel == panel)
        return false;
    if (m_currentPanel == NoPanel)
        GrowBy(PanelAreaHeight);
    else
        PanelWindow(m_currentPanel)->hide();
    PanelWindow(panel)->show();
    m_currentPanel = panel;
    return true;
}

void CQuorrelDlg::ShowStatusPanel()
{
    MakeRoomFor(StatusPanel, C::StatusButton);
}

void CQuorrelDlg::ShowSettingsPanel()
{
    // Every switch to the panel reads the block again, device change or not.
    if (MakeRoomFor(SettingsPanel, C::SettingsButton))
        m_settingsBlock.Reload(true);
}

void CQuorrelDlg::ShowScriptPanel()
{
    if (MakeRoomFor(ScriptPanel, C::ScriptButton))
        ScriptPanelWindow()->ReloadStepBlock(true);
}

void CQuorrelDlg::CollapsePanels()
{
    SelectPanelButton(C::MinimizeButton);
    if (m_currentPanel == NoPanel)
        return;
    PanelWindow(m_currentPanel)->hide();
    GrowBy(-PanelAreaHeight);
    m_currentPanel = NoPanel;
}

void CQuorrelDlg::OnSysCommand(int command)
{
    if ((command & ~0xF) == DialogCommand::AboutBox)
    {
        ModalScope modal;
        CAboutDlg about(this);
        about.exec();
    }
}

void CQuorrelDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window manager owns the title bar's menu here, so the window's own
    // menu item (the About box) is offered on the window itself. The panels
    // and controls without a menu of their own pass the right click and the
    // Menu key on to here.
    const QString aboutText = QString::fromStdString(LoadResourceString(ResourceId::AboutMenuText));
    if (aboutText.isEmpty())
        return;
    QMenu menu(this);
    QAction* about = menu.addAction(aboutText);
    QAction* history = menu.addAction(QStringLiteral("Voltage history"));
    if (!actions().isEmpty())
    {
        menu.addSeparator();
        menu.addActions(actions()); // they do their own work when chosen
    }
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == about)
        OnSysCommand(DialogCommand::AboutBox);
    else if (chosen == history)
        ShowVoltageHistory();
}

void CQuorrelDlg::ShowVoltageHistory()
{
    if (m_historyWindow == nullptr)
    {
        QString error;
        m_historyWindow = VoltageHistoryModule::NewWindow(this, error);
        if (m_historyWindow == nullptr)
        {
            ShowMessage(this, QStringLiteral("The voltage history cannot be shown:\n") + error);
            return;
        }
    }
    RedrawVoltageHistory();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void CQuorrelDlg::RedrawVoltageHistory()
{
    if (m_historyWindow == nullptr)
        return;
    std::optional<IgnitionLimits> limits;
    if (m_settingsBlock.IsComplete())
        limits = ReadIgnitionLimits(m_settingsBlock.Bytes());
    VoltageHistoryModule::ShowHistory(m_historyWindow, m_voltageHistory, m_clock.NowMs(), limits);
}

void CQuorrelDlg::OnOK()
{
}

void CQuorrelDlg::OnOutputToggled(int controlId, uint8_t subCode)
{
    // The box has toggled itself; the next status report shows what the device did.
    if (m_connection)
        m_connection->SendCommand(CmdControl, {subCode, IsChecked(controlId) ? 1 : 0, 0});
}

void CQuorrelDlg::OnAuxOutput()
{
    OnOutputToggled(C::AuxOutput, CtlAuxOutput);
}

void CQuorrelDlg::OnPowerSwitch()
{
    OnOutputToggled(C::PowerSwitch, CtlPowerSwitch);
}

void CQuorrelDlg::OnVOutOn()
{
    OnOutputToggled(C::VOutOn, CtlMainOutput);
}

bool CQuorrelDlg::SetVoltage()
{
    const std::string entry = ItemText(C::VoltageEntry).toStdString();
    if (entry.empty())
        return false;
    const std::optional<double> volts = ReadEntryVolts(entry);
    if (!volts)
    {
        ShowMessage(this, QString::fromUtf8(VoltageRangeText));
        return false;
    }
    const uint8_t code = VoltsToOutputCode(*volts);
    m_statusPanel->SetRegulatorSteps(QString::fromUtf8(UndefinedText));
    if (m_connection)
        m_connection->SendCommand(CmdControl, {CtlSetOutputVoltage, code, 0});
    return true;
}

void CQuorrelDlg::OnSetVoltageVolatile()
{
    SetVoltage();
}

void CQuorrelDlg::OnSetAndSaveVoltage()
{
    if (!SetVoltage())
        return;
    const std::optional<int> slot = OutputVoltageParameter(m_voltageConfig);
    if (!slot)
        return;
    m_settingsBlock.StoreParameter(static_cast<uint8_t>(*slot), ItemText(C::VoltageEntry));
}

void CQuorrelDlg::OnStepButton(uint8_t subCode)
{
    const QString state = QString::fromStdString(m_statusPanel->ShownStatus().panel.dcdcState);
    if (m_connection && state.compare(QString::fromUtf8(SteppingState), Qt::CaseInsensitive) == 0)
        m_connection->SendCommand(CmdControl, {subCode, 0, 0});
}

void CQuorrelDlg::OnStepUp()
{
    OnStepButton(CtlStepUp);
}

void CQuorrelDlg::OnStepDown()
{
    OnStepButton(CtlStepDown);
}

bool CQuorrelDlg::TakeMemoryTurn(QWidget* parent, std::unique_ptr<MemoryLock>& lock)
{
    lock.reset();
    if (!m_device || !m_connection)
        return true;
    {
        WaitCursor waiting;
        lock = std::make_unique<MemoryLock>(*m_device, m_clock);
    }
    if (lock->Result() != MemoryLock::Outcome::Busy)
        return true;
    ShowMessage(parent, QString::fromStdString(lock->BusyMessage()));
    lock.reset();
    return false;
}

bool CQuorrelDlg::BeginBlockRead(const void* reader, QWidget* parent)
{
    if (m_blockReaders.empty())
    {
        if (!TakeMemoryTurn(parent, m_readTurn))
            return false;
        // Every program receives every report: what another program's memory
        // requests brought while it held the lock would pass for these reads'
        // answers.
        DropMemoryAnswers(*this);
    }
    m_blockReaders.insert(reader);
    m_readTurnEndsMs = m_clock.NowMs() + ReadTurnBoundMs;
    return true;
}

void CQuorrelDlg::EndBlockRead(const void* reader)
{
    m_blockReaders.erase(reader);
    if (m_blockReaders.empty())
        m_readTurn.reset();
}

void CQuorrelDlg::EndAllBlockReads()
{
    m_blockReaders.clear();
    m_readTurn.reset();
}
