#include "ui/CPanelSettings.h"

#include <cstdint>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QProgressBar>

#include "model/ParameterTable.h"
#include "model/UserTexts.h"
#include "resources/ResourceIds.h"
#include "transfer/BlockTransfer.h"
#include "transfer/SettingsTransfer.h"
#include "ui/CQuorrelDlg.h"
#include "ui/SettingsBlock.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/WaitCursor.h"

namespace
{
namespace C = SettingsPanelControl;

constexpr int PlaceholderData = -1;
constexpr int ProgressSteps = 64; // one step per line of the settings file

} // namespace

CPanelSettings::CPanelSettings(CQuorrelDlg* owner)
    : TemplateDialog(ResourceId::SettingsPanel, owner), m_parameterList(ListControl(C::ParameterList)), m_owner(owner)
{
    connect(m_parameterList, &QComboBox::currentIndexChanged, this, [this] { ShowSelectedParameter(); });
    connect(ButtonControl(C::Save), &QAbstractButton::clicked, this, [this] { OnSave(); });
    connect(ButtonControl(C::LoadDefaults), &QAbstractButton::clicked, this, [this] { OnLoadDefaults(); });
    connect(ButtonControl(C::ExportToFile), &QAbstractButton::clicked, this, [this] { OnExportToFile(); });
    connect(ButtonControl(C::ImportFromFile), &QAbstractButton::clicked, this, [this] { OnImportFromFile(); });
}

CPanelSettings::~CPanelSettings()
{
    m_owner->Settings().SetPanel(nullptr);
}

bool CPanelSettings::OnInitDialog()
{
    ProgressControl(C::Progress)->setRange(0, ProgressSteps);
    QSignalBlocker quiet(m_parameterList);
    m_parameterList->clear();
    m_parameterList->addItem(QStringLiteral("Select parameter ..."), PlaceholderData);
    for (int slot : ListedParameterSlots())
        m_parameterList->addItem(QString::fromUtf8(ParameterAt(slot).name), slot);
    m_parameterList->setCurrentIndex(0);
    // The editing controls as the main window's "Set and save VOut": enabled
    // for a copy read in full, which may have been read before the panel was
    // built.
    const bool editable = m_owner->Settings().IsEditable();
    for (QWidget* control : EditingControls())
        control->setEnabled(editable);
    if (editable)
        ShowSelectedParameter();
    return true;
}

std::vector<QWidget*> CPanelSettings::EditingControls() const
{
    return {Control(C::ParameterList), Control(C::ValueEdit), Control(C::Save)};
}

void CPanelSettings::ShowSelectedParameter()
{
    const int selection = m_parameterList->currentIndex();
    if (selection < 0)
        return;
    if (selection == 0)
    {
        SetItemText(C::ValueEdit, QString());
        SetItemText(C::DescriptionText, QString());
        SetItemText(C::UnitText, QStringLiteral("[---]"));
        return;
    }
    const int slot = m_parameterList->itemData(selection).toInt() & 0xFF;
    const ParameterDef& parameter = ParameterAt(slot);
    SetItemText(C::DescriptionText, QString::fromUtf8(parameter.description));
    SetItemText(C::UnitText, QString::fromUtf8(parameter.unit));
    SetItemText(C::ValueEdit, QString::fromStdString(FormatParameter(m_owner->Settings().Bytes(), slot)));
}

void CPanelSettings::OnSave()
{
    if (!m_owner->Settings().IsComplete())
        return;
    const int selection = m_parameterList->currentIndex();
    if (selection > 0)
        m_owner->Settings().StoreParameter(static_cast<uint8_t>(m_parameterList->itemData(selection).toInt() & 0xFF),
                                           ItemText(C::ValueEdit));
}

void CPanelSettings::OnLoadDefaults()
{
    if (!m_owner->Connection())
    {
        ShowMessage(this, QString::fromUtf8(NoDeviceConnectedText));
        return;
    }
    if (ShowMessage(this, QString::fromUtf8(LoadDefaultsQuestion), MessageButtons::OkCancelDefaultCancel) !=
        MessageAnswer::Ok)
        return;
    std::unique_ptr<MemoryLock> lock;
    if (!m_owner->TakeMemoryTurn(this, lock))
        return;
    if (LoadFactoryDefaults(*m_owner))
        m_owner->Settings().Reload(true);
}

void CPanelSettings::SetStatus(const std::string& text)
{
    SetItemText(C::StatusText, QString::fromStdString(text));
}

void CPanelSettings::SetProgress(int steps)
{
    ProgressControl(C::Progress)->setValue(steps);
}

// Every failed export or import says why in one message box, after the
// status text has said what failed: the reason first, then what became of
// the device where that is worth knowing.
void CPanelSettings::ShowTransferProblem(const std::string& problem, const char* consequence)
{
    std::string text = problem;
    if (consequence)
        text += (text.empty() ? "" : "\n") + std::string(consequence);
    if (!text.empty())
        ShowMessage(this, QString::fromStdString(text));
}

void CPanelSettings::OnExportToFile()
{
    std::unique_ptr<MemoryLock> lock;
    if (!m_owner->TakeMemoryTurn(this, lock))
        return;
    ExportResult result;
    {
        WaitCursor waiting;
        result = ExportSettings(*m_owner, m_owner->LinkClock(), SettingsFileName, *this);
    }
    lock.reset(); // before any message box: a person may leave one open for long
    if (!result)
        ShowTransferProblem(result.problem);
}

ImportResult CPanelSettings::ImportFromFile()
{
    WaitCursor waiting;
    return ImportSettings(*m_owner, m_owner->LinkClock(), SettingsFileName, *this);
}

void CPanelSettings::OnImportFromFile()
{
    // Held through the fall-back to the factory parameters too, and let go
    // before any message box: a person may leave one open for long.
    std::unique_ptr<MemoryLock> lock;
    if (!m_owner->TakeMemoryTurn(this, lock))
        return;
    const ImportResult result = ImportFromFile();
    switch (result.outcome)
    {
    case ImportOutcome::Done:
        m_owner->Settings().Reload(true);
        return;
    case ImportOutcome::FileNotFound:
        m_owner->Settings().Reload(true);
        lock.reset();
        ShowTransferProblem(result.problem);
        return;
    case ImportOutcome::FileRefused:
        // Nothing was sent: the device and the panel's copy are as they were.
        lock.reset();
        ShowTransferProblem(result.problem, NothingWrittenText);
        return;
    case ImportOutcome::Failed:
        break;
    }
    SetStatus(ImportWriteErrorText);
    // The device may be partly written: its own parameters are the safe
    // state. Without a connection nothing can be sent, and nothing is claimed.
    if (!LoadFactoryDefaults(*m_owner))
    {
        lock.reset();
        ShowTransferProblem(result.problem, NoDeviceConnectedText);
        return;
    }
    m_owner->Settings().Reload(true);
    lock.reset();
    ShowTransferProblem(result.problem, FactoryDefaultsLoadedText);
}
