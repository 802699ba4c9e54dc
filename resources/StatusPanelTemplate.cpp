/*
 * Builds the status panel from a table of rows, each of which becomes a label and a read-only
 * field. The loop places them by fixed offsets, so adding a status value takes one table row and
 * an id in StatusPanelControl.
 */
#include "resources/DialogTemplate.h"
#include "resources/ResourceIds.h"

namespace
{
// One row of the panel: a right-aligned label and the read-only field it names.
struct StatusField
{
    const char* label;
    // Sets the column: 17 puts the field at 87 to 154, and 172 puts it at 242 to 309, within the
    // panel's width of 347.
    int labelX;
    // Rows in a column need at least 14 units between them, the height of both controls, or they
    // would overlap and ControlLabel could match the wrong row.
    int y;
    int fieldId;
};

// Two columns; the field sits 70 units right of its label.
constexpr StatusField StatusFields[] = {
    {"Time cfg.:", 17, 20, StatusPanelControl::TimeConfig},
    {"Volt cfg.:", 17, 38, StatusPanelControl::VoltageConfig},
    {"Mode:", 17, 57, StatusPanelControl::Mode},
    {"DCDC State:", 17, 75, StatusPanelControl::DcdcState},
    {"Script step number:", 17, 93, StatusPanelControl::ScriptStep},
    {"Wait timer:", 17, 111, StatusPanelControl::WaitTimer},
    {"VOut timer:", 17, 128, StatusPanelControl::VOutTimer},
    {"Off Delay timer:", 17, 146, StatusPanelControl::OffDelayTimer},
    {"Output flags:", 172, 21, StatusPanelControl::OutputFlags},
    {"Pin configuration:", 172, 38, StatusPanelControl::PinConfiguration},
    {"Voltage flags:", 172, 57, StatusPanelControl::VoltageFlags},
    {"Timer flags:", 172, 75, StatusPanelControl::TimerFlags},
    {"Regulator steps:", 172, 93, StatusPanelControl::RegulatorSteps},
    {"VAux timer:", 172, 111, StatusPanelControl::VAuxTimer},
    {"Powerswitch timer:", 172, 128, StatusPanelControl::PowerSwitchTimer},
    {"Hard Off timer:", 172, 146, StatusPanelControl::HardOffTimer},
};
} // namespace

const DialogTemplate& StatusPanelTemplate()
{
    // Filled by a lambda on the first call, then constant.
    static const DialogTemplate dialog = [] {
        DialogTemplate made{
            .id = ResourceId::StatusPanel,
            .kind = DialogKind::Child,
            .width = 347,
            .height = 177,
            .fontName = "MS Shell Dlg",
            .fontPoints = 8,
        };
        for (const StatusField& field : StatusFields)
        {
            // The label ends 67 units from labelX, three before the field. Fields in the right
            // column also have the left column's labels on their row, but their own ends nearer
            // (239 against 84).
            made.controls.push_back({.kind = ControlKind::Static,
                                     .caption = field.label,
                                     .rect = {field.labelX, field.y, 67, 14},
                                     .style = ControlStyle::AlignRight | ControlStyle::CenterVertically});
            made.controls.push_back(
                {.id = field.fieldId,
                 .kind = ControlKind::Edit,
                 .rect = {field.labelX + 70, field.y, 67, 14},
                 .style = ControlStyle::ReadOnly | ControlStyle::Border | ControlStyle::AutoHScroll});
        }
        return made;
    }();
    return dialog;
}
