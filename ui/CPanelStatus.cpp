/*
 * Matches the template's edit controls to status fields once, at construction; each later report
 * just walks that list and rewrites the texts.
 */
#include "ui/CPanelStatus.h"

#include <optional>

#include "resources/ResourceIds.h"

CPanelStatus::CPanelStatus(QWidget* parent) : TemplateDialog(ResourceId::StatusPanel, parent)
{
    for (const ControlTemplate& control : Template().controls)
    {
        if (control.kind != ControlKind::Edit)
            continue;
        // Edits without a matching field, or whose field the report doesn't fill, stay unlisted,
        // so ShowStatus never overwrites them.
        const StatusField* field = FindStatusFieldByLabel(ControlLabel(Template(), control.id));
        if (field != nullptr && field->FromStatusReport())
            m_reportFields.emplace_back(control.id, field);
    }
}

void CPanelStatus::ShowStatus(const StatusView& status)
{
    // The main window checks this copy's converter state before sending a step command.
    m_status = status;
    const StatusReading reading{status.report, std::nullopt};
    for (const auto& [id, field] : m_reportFields)
        SetItemText(id, QString::fromStdString(field->read(reading).text));
}

void CPanelStatus::SetRegulatorSteps(const QString& text)
{
    SetItemText(StatusPanelControl::RegulatorSteps, text);
}

QString CPanelStatus::RegulatorSteps() const
{
    return ItemText(StatusPanelControl::RegulatorSteps);
}
