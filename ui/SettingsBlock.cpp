#include "ui/SettingsBlock.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "model/UserTexts.h"
#include "resources/ResourceIds.h"
#include "transfer/BlockTransfer.h"
#include "transfer/MemoryLock.h"
#include "ui/CPanelSettings.h"
#include "ui/CQuorrelDlg.h"
#include "ui/kit/MessageBoxes.h"

void SettingsBlock::EnableEditing(bool enable)
{
    m_editable = enable;
    std::vector<QWidget*> editing;
    if (m_panel)
        editing = m_panel->EditingControls();
    editing.push_back(m_owner.Control(MainWindowControl::SetAndSaveVoltage));
    if (!enable)
    {
        m_focus.Disable(editing);
        return;
    }
    for (QWidget* control : editing)
        control->setEnabled(true);
}

QWidget* SettingsBlock::MessageParent() const
{
    return m_panel ? static_cast<QWidget*>(m_panel) : &m_owner;
}

void SettingsBlock::Reset(bool disableControls)
{
    m_copy.Reset(ParameterBlockBase);
    m_copyConnection = 0;
    m_editable = false; // nothing to edit; the controls follow only when told to
    m_owner.EndBlockRead(this);
    if (disableControls)
        EnableEditing(false);
    m_owner.RedrawVoltageHistory(); // without the ignition thresholds
}

void SettingsBlock::Reload(bool disableControls)
{
    Reset(disableControls);
    if (!m_owner.BeginBlockRead(this, MessageParent()))
        return; // another program is changing the memory: the copy waits for the next reload
    m_copyConnection = m_owner.ConnectionNumber();
    // The answers stay queued until the main window's next drain hands them
    // to OnBlockReply; each read only waits for some report to arrive.
    SendBlockReads(m_owner, ParameterBlockBase);
}

void SettingsBlock::OnBlockReply(uint32_t address, const HArray& report)
{
    if (!m_copy.Place(address, report))
        return;
    m_owner.EndBlockRead(this);
    EnableEditing(true);
    if (m_panel)
        m_panel->ShowSelectedParameter();
    m_focus.GiveBack();
    m_owner.RedrawVoltageHistory(); // with the thresholds just read
}

void SettingsBlock::StoreParameter(uint8_t slot, const QString& text)
{
    // Only with a complete copy read from the device connected now is
    // anything written.
    if (!IsComplete() || m_copyConnection != m_owner.ConnectionNumber() || ParameterAt(slot).IsEmpty())
        return;
    ParameterBlock changed = m_copy.Bytes(); // the copy itself changes only when the device answers
    if (!::StoreParameter(changed, slot, text.toStdString()))
    {
        ShowMessage(MessageParent(), QString::fromUtf8(InvalidValueText));
        return;
    }
    bool stored = false;
    {
        // Let go before any message box: a person may leave one open for long.
        std::unique_ptr<MemoryLock> lock;
        if (!m_owner.TakeMemoryTurn(MessageParent(), lock))
            return; // another program is changing the memory: nothing sent, the copy stays
        // Another program may have changed the block since the copy was read:
        // the one parameter changed here goes onto the block as the device
        // holds it now, so that the other program's changes are kept.
        const std::optional<MemoryBlock> now = ReadBlock(m_owner, m_owner.LinkClock(), ParameterBlockBase);
        if (now)
        {
            std::copy(now->begin(), now->end(), changed.begin());
            stored = ::StoreParameter(changed, slot, text.toStdString()) &&
                     WriteBlock(m_owner, m_owner.LinkClock(), ParameterBlockBase, changed);
        }
    }
    if (!stored)
        ShowMessage(MessageParent(), QString::fromUtf8(WriteErrorText));
    Reload(true);
}
