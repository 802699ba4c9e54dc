#pragma once

#include <array>
#include <cstdint>

#include "model/ParameterTable.h"
#include "support/HArray.h"
#include "transfer/BlockCopy.h"
#include "transfer/SettingsTransfer.h"
#include "transfer/TransferReport.h"
#include "ui/kit/FocusKeeper.h"
#include "ui/kit/TemplateDialog.h"

class CQuorrelDlg;
class QComboBox;

// The parameter editor. It keeps its own copy of the device's 64-byte
// parameter block, filled from four 16-byte memory-read replies that the
// main window's dispatcher hands over; editing works only on a complete copy,
// and a change rewrites the whole block. It also hosts the settings file's
// export and import.
class CPanelSettings : public TemplateDialog, private TransferReport
{
public:
    explicit CPanelSettings(CQuorrelDlg* owner);

    bool OnInitDialog();

    void ResetBlock(bool disableControls);
    void ReloadBlock(bool disableControls);
    void OnBlockReply(uint32_t address, const HArray& report);
    void StoreParameter(uint8_t slot, const QString& text);
    void ShowSelectedParameter();
    void OnSave();
    void OnLoadDefaults();
    void OnExportToFile();
    void OnImportFromFile();
    // Failed when the device failed during the import (the caller falls back
    // to factory defaults); a file not found or refused has sent nothing.
    ImportResult ImportFromFile();

    bool IsBlockComplete() const;
    const ParameterBlock& Block() const { return m_copy.Bytes(); }

    QComboBox* m_parameterList = nullptr;

private:
    // The editing controls, here and the main window's "Set and save VOut",
    // disabled while the block is read.
    void EnableEditing(bool enable);
    // The reason a transfer failed, and what followed from it, in a message box.
    void ShowTransferProblem(const std::string& problem, const char* consequence = nullptr);
    // The settings file transfers report here: status text and progress bar.
    void SetStatus(const std::string& text) override;
    void SetProgress(int steps) override;

    CQuorrelDlg* m_owner;
    BlockCopy m_copy;              // of the parameter block
    uint64_t m_copyConnection = 0; // the main window's connection the copy is read from; 0 for none
    FocusKeeper m_focus;           // of the editing controls, while the block is read
};
