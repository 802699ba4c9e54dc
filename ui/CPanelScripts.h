#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "model/ScriptStep.h"
#include "support/HArray.h"
#include "transfer/BlockCopy.h"
#include "ui/kit/FocusKeeper.h"
#include "ui/kit/TemplateDialog.h"

class CQuorrelDlg;

// The script editor: one of the 60 steps at a time. The panel keeps a copy
// of the 64-byte block of four steps that holds the selected step, filled
// from four memory-read replies the main window's dispatcher hands over. A
// save reads the block afresh under the memory lock and rewrites all of it
// with the selected step changed, so the other three steps go back as the
// device holds them then.
class CPanelScripts : public TemplateDialog
{
public:
    explicit CPanelScripts(CQuorrelDlg* owner);

    bool OnInitDialog();

    // Reads the block of the selected step; unless forced, only when it is
    // not the block already held.
    void ReloadStepBlock(bool force);
    // The device has gone: the copy goes too, and the loading set waits
    // disabled for the next read.
    void ForgetBlock();
    // A memory-read reply for script memory, from the main window's dispatcher.
    void OnStepBlockReply(uint32_t address, const HArray& report);

    void OnStepSelected();
    void ShowSelectedStep();
    void OnSkipThisStep();
    void OnSaveChanges();
    void OnStartScript();
    void OnStopScript();
    void OnSleep();

    uint32_t BlockAddress() const { return m_copy.Base(); }
    const ScriptBlock& Block() const { return m_copy.Bytes(); }
    int SelectedStep() const; // 0 to 59

private:
    // The step list and the step's fields, disabled while the block is read.
    void EnableLoadingSet(bool enable);
    ScriptStepView ViewFromControls() const;

    CQuorrelDlg* m_owner;
    BlockCopy m_copy;              // of the selected step's block; at address 0 before the first read
    uint64_t m_copyConnection = 0; // the main window's connection the copy is read from; 0 for none
    // After a save whose write failed: the block it meant to store, which the
    // next save writes onto instead of a fresh read (the device's block may be
    // partly erased).
    std::optional<ScriptBlock> m_unwrittenBlock;
    FocusKeeper m_focus; // of the loading set, while the block is read
};
