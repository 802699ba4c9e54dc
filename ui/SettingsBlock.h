#pragma once

#include <cstdint>

#include <QString>

#include "model/ParameterTable.h"
#include "support/HArray.h"
#include "transfer/BlockCopy.h"
#include "ui/kit/FocusKeeper.h"

class CPanelSettings;
class CQuorrelDlg;
class QWidget;

// The window's copy of the device's 64-byte parameter block, filled from four
// 16-byte memory-read replies that the main window's dispatcher hands over,
// and its writes. It lives in the main window, not in the settings panel:
// the copy is read at start-up and the voltage history draws the ignition
// thresholds from it, while the panel that shows it is built only when first
// shown. Editing works only on a complete copy: the panel's editing controls
// (once it is built) and the main window's "Set and save VOut" are disabled
// while it is read, and a change rewrites the whole block.
class SettingsBlock
{
public:
    explicit SettingsBlock(CQuorrelDlg& owner) : m_owner(owner) {}

    // The panel that shows the copy, once built; its editing controls follow
    // the copy from then on.
    void SetPanel(CPanelSettings* panel) { m_panel = panel; }

    void Reset(bool disableControls);
    void Reload(bool disableControls);
    void OnBlockReply(uint32_t address, const HArray& report);
    // Writes one parameter (a change from the panel or "Set and save VOut").
    void StoreParameter(uint8_t slot, const QString& text);

    bool IsComplete() const { return m_copy.IsComplete(); }
    // Whether the copy may be edited: its read ended with the last quarter,
    // every quarter in (the main window's "Set and save VOut" and the panel's
    // editing controls follow this). A copy completed out of order is not.
    bool IsEditable() const { return m_editable; }
    const ParameterBlock& Bytes() const { return m_copy.Bytes(); }

private:
    void EnableEditing(bool enable);
    // Where a message about the block goes: the panel once it is built.
    QWidget* MessageParent() const;

    CQuorrelDlg& m_owner;
    CPanelSettings* m_panel = nullptr;
    BlockCopy m_copy;              // of the parameter block
    uint64_t m_copyConnection = 0; // the main window's connection the copy is read from; 0 for none
    bool m_editable = false;
    FocusKeeper m_focus; // of the editing controls, while the block is read
};
