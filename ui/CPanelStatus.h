#pragma once

#include <utility>
#include <vector>

#include "model/ReportDecoder.h"
#include "model/StatusFieldTable.h"
#include "ui/kit/TemplateDialog.h"

// The status panel: the latest status report in read-only fields, plus the
// regulator steps the device reports on request. It has nothing the user can
// change; the main window hands it each status report.
//
// Each field shows the status field its label in the template names, read
// as the status field table reads it: a field added to the table and to the
// template appears here with nothing else to change.
class CPanelStatus : public TemplateDialog
{
public:
    explicit CPanelStatus(QWidget* parent);

    // Writes every field the status report holds.
    void ShowStatus(const StatusView& status);
    // The status last shown; a default StatusView before the first.
    const StatusView& ShownStatus() const { return m_status; }

    // "Regulator steps:" is not in the status report: whoever changes it sets the field.
    void SetRegulatorSteps(const QString& text);
    QString RegulatorSteps() const;

private:
    // The fields the status report fills: control id and the status field it shows.
    std::vector<std::pair<int, const StatusField*>> m_reportFields;
    StatusView m_status;
};
