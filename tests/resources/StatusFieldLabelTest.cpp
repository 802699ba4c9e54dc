/*
 * Holds the labels of the status field table against the dialog templates. A list kept here gives
 * a dialog and control for the key of a field. The first test walks the table, finds the place by
 * key and compares the label found there with the table's own. The second goes the other way, from
 * the edit boxes of the status panel back to the table. A new status field therefore needs a row
 * in the list here as well as its entry in the table.
 */
#include "model/StatusFieldTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "resources/DialogTemplate.h"
#include "resources/ResourceIds.h"

namespace
{
// Where the window shows each status field: the dialog and the control's id
// (none for the fields it shows only in its title).
struct FieldPlace
{
    // Joins a row to the table's field. The match is by text, so spelling and case must agree
    // exactly.
    const char* key;
    int dialogId;
    int controlId;
};

// The first test looks at dialogId alone to recognise such a field, so controlId goes unread in
// these rows.
constexpr int Nowhere = -1;

// Order does not matter, since rows are found by key, but a key must stand here once: the search
// stops at the first match, and a second row would upset the size comparison that ends the first
// test.
const FieldPlace FieldPlaces[] = {
    {"title", Nowhere, Nowhere},
    {"firmware", Nowhere, Nowhere},
    {"mode_name", Nowhere, Nowhere},
    {"voltage_in", ResourceId::MainWindow, MainWindowControl::VoltageIn},
    {"ignition", ResourceId::MainWindow, MainWindowControl::Ignition},
    {"voltage_out", ResourceId::MainWindow, MainWindowControl::VoltageOut},
    {"vout_on", ResourceId::MainWindow, MainWindowControl::VOutOn},
    {"aux_on", ResourceId::MainWindow, MainWindowControl::AuxOutput},
    {"power_switch_on", ResourceId::MainWindow, MainWindowControl::PowerSwitch},
    {"time_config", ResourceId::StatusPanel, StatusPanelControl::TimeConfig},
    {"voltage_config", ResourceId::StatusPanel, StatusPanelControl::VoltageConfig},
    {"mode", ResourceId::StatusPanel, StatusPanelControl::Mode},
    {"dcdc_state", ResourceId::StatusPanel, StatusPanelControl::DcdcState},
    {"output_flags", ResourceId::StatusPanel, StatusPanelControl::OutputFlags},
    {"pin_configuration", ResourceId::StatusPanel, StatusPanelControl::PinConfiguration},
    {"voltage_flags", ResourceId::StatusPanel, StatusPanelControl::VoltageFlags},
    {"timer_flags", ResourceId::StatusPanel, StatusPanelControl::TimerFlags},
    {"script_step", ResourceId::StatusPanel, StatusPanelControl::ScriptStep},
    {"wait_timer", ResourceId::StatusPanel, StatusPanelControl::WaitTimer},
    {"vout_timer", ResourceId::StatusPanel, StatusPanelControl::VOutTimer},
    {"vaux_timer", ResourceId::StatusPanel, StatusPanelControl::VAuxTimer},
    {"power_switch_timer", ResourceId::StatusPanel, StatusPanelControl::PowerSwitchTimer},
    {"off_delay_timer", ResourceId::StatusPanel, StatusPanelControl::OffDelayTimer},
    {"hard_off_timer", ResourceId::StatusPanel, StatusPanelControl::HardOffTimer},
    {"regulator_steps", ResourceId::StatusPanel, StatusPanelControl::RegulatorSteps},
};
} // namespace

// The table's label of each field is the template's: the static text on the
// row of the field's box, or the caption of the button that shows it.
TEST(StatusFieldLabel, EveryLabelIsTheTemplatesOnTheRowOfItsControl)
{
    for (const StatusField& field : StatusFieldTable())
    {
        SCOPED_TRACE(field.key);
        const auto place = std::find_if(std::begin(FieldPlaces), std::end(FieldPlaces),
                                        [&](const FieldPlace& p) { return std::string(p.key) == field.key; });
        // Has to end the test, because the next line dereferences place.
        ASSERT_NE(place, std::end(FieldPlaces)) << "a status field with no place in FieldPlaces";
        if (place->dialogId == Nowhere)
        {
            EXPECT_EQ(std::string(field.label), "");
            continue;
        }
        const DialogTemplate* dialog = FindDialogTemplate(place->dialogId);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ControlLabel(*dialog, place->controlId), field.label);
    }
    // The loop shows that no field lacks a place; equal sizes then show that no row is left over.
    // These 25 rows against a table of 24 fields would pass the loop and fail here.
    EXPECT_EQ(std::size(FieldPlaces), StatusFieldTable().size()) << "a place for a field the table does not have";
}

// The status panel fills its boxes by their labels: each box it has names a
// status field.
TEST(StatusFieldLabel, EveryBoxOfTheStatusPanelNamesAField)
{
    const DialogTemplate* panel = FindDialogTemplate(ResourceId::StatusPanel);
    ASSERT_NE(panel, nullptr);
    // Keeps the test from passing on a panel without edit boxes, where the loop would check
    // nothing.
    int boxes = 0;
    for (const ControlTemplate& control : panel->controls)
    {
        if (control.kind != ControlKind::Edit)
            continue;
        ++boxes;
        const std::string label = ControlLabel(*panel, control.id);
        EXPECT_NE(FindStatusFieldByLabel(label), nullptr) << "box " << control.id << " labelled \"" << label << '"';
    }
    EXPECT_GT(boxes, 0);
}
