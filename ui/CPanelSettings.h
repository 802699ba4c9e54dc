#pragma once

#include <vector>

#include "transfer/SettingsTransfer.h"
#include "transfer/TransferReport.h"
#include "ui/kit/TemplateDialog.h"

class CQuorrelDlg;
class QComboBox;

// The parameter editor. It shows and edits the main window's copy of the
// device's 64-byte parameter block (SettingsBlock), which is read whether the
// panel has been built or not; editing works only on a complete copy, and a
// change rewrites the whole block. It also hosts the settings file's export
// and import.
class CPanelSettings : public TemplateDialog, private TransferReport
{
public:
    explicit CPanelSettings(CQuorrelDlg* owner);
    ~CPanelSettings() override;

    // Its editing controls as the copy allows (SettingsBlock::IsEditable).
    bool OnInitDialog();

    void ShowSelectedParameter();
    void OnSave();
    void OnLoadDefaults();
    void OnExportToFile();
    void OnImportFromFile();
    // Failed when the device failed during the import (the caller falls back
    // to factory defaults); a file not found or refused has sent nothing.
    ImportResult ImportFromFile();

    // The controls disabled while the block is read (with the main window's
    // "Set and save VOut").
    std::vector<QWidget*> EditingControls() const;

    QComboBox* m_parameterList = nullptr;

private:
    // The reason a transfer failed, and what followed from it, in a message box.
    void ShowTransferProblem(const std::string& problem, const char* consequence = nullptr);
    // The settings file transfers report here: status text and progress bar.
    void SetStatus(const std::string& text) override;
    void SetProgress(int steps) override;

    CQuorrelDlg* m_owner;
};
