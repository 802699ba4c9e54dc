/*
 * Builds the script panel, where one step of the device's script is shown and edited. The buttons,
 * the step list and the voltage edit come from a fixed table; the three outputs share one layout,
 * so a loop generates their controls from OutputGroups. The options, the timing picture and the
 * remaining labels follow. The T1 and T2 rows of an output are told apart by array index
 * throughout: 0 is T1 and 1 is T2 in rowY, stateId, timeId and PhaseNames alike.
 */
#include "resources/DialogTemplate.h"
#include "resources/ResourceIds.h"

#include <string>
#include <utility>

namespace
{
// One output of a script step: a group box holding the T1 and T2 state lists,
// the T1 and T2 time edits, their labels and the time unit.
struct OutputGroup
{
    // Becomes the caption of the group box, which ControlGroup returns for the controls inside. It
    // is needed to tell outputs apart, since "T1 State:" occurs once in each.
    const char* title;
    int y;       // top of the group box
    // Both rows must fit in the box, which is 45 high: for V OUT it spans 54 to 99, and the edits,
    // 13 high, end at 79 and 94.
    int rowY[2]; // T1 and T2 rows
    int stateId[2];
    int timeId[2];
    // The brackets are what makes UnitOf accept the text as a unit.
    const char* unit;
    // The text starts at 193, so 38 ends at 231, just inside the box's right edge at 234.
    int unitWidth;
};

// One row per line, as a table.
// clang-format off
constexpr OutputGroup OutputGroups[] = {
    {"V OUT", 54, {66, 81}, {ScriptPanelControl::VOutT1State, ScriptPanelControl::VOutT2State},
     {ScriptPanelControl::VOutT1Time, ScriptPanelControl::VOutT2Time}, "[hh:mm:ss]", 38},
    {"V AUX (Auxiliary Out)", 102, {113, 129}, {ScriptPanelControl::VAuxT1State, ScriptPanelControl::VAuxT2State},
     {ScriptPanelControl::VAuxT1Time, ScriptPanelControl::VAuxT2Time}, "[hh:mm:ss]", 38},
    {"PWS (Powerswitch)", 152, {164, 179}, {ScriptPanelControl::PwsT1State, ScriptPanelControl::PwsT2State},
     {ScriptPanelControl::PwsT1Time, ScriptPanelControl::PwsT2Time}, "[ms]", 15},
};
// clang-format on

constexpr const char* PhaseNames[2] = {"T1", "T2"};
} // namespace

const DialogTemplate& ScriptPanelTemplate()
{
    // The lambda runs once, on the first call. It lets loops fill the controls before the template
    // becomes const.
    static const DialogTemplate dialog = [] {
        using K = ControlKind;
        namespace S = ControlStyle;
        namespace C = ScriptPanelControl;
        constexpr unsigned edit = S::Border | S::AutoHScroll;
        constexpr unsigned checkBox = S::AutoToggle;

        // No title is set: a child panel has no caption of its own.
        DialogTemplate made{
            .id = ResourceId::ScriptPanel,
            .kind = DialogKind::Child,
            .width = 366,
            .height = 254,
            .fontName = "MS Shell Dlg",
            .fontPoints = 8,
            // One row per line, as a table.
            // clang-format off
            .controls = {
                {.id = C::StartScript, .kind = K::PushButton, .caption = "Start script", .rect = {238, 8, 60, 15}},
                {.id = C::StopScript, .kind = K::PushButton, .caption = "Stop script", .rect = {238, 24, 60, 15}},
                {.id = C::Sleep, .kind = K::PushButton, .caption = "Sleep", .rect = {238, 40, 60, 15}},
                {.id = C::SaveChanges, .kind = K::PushButton, .caption = "Save changes", .rect = {299, 7, 60, 48}},
                // List heights are those of the opened lists.
                {.id = C::StepList, .kind = K::DropDownList, .rect = {66, 7, 63, 78}, .style = S::VScroll},
                {.id = C::OutputVoltage, .kind = K::Edit, .rect = {74, 33, 46, 12}, .style = edit},
            },
            // clang-format on
        };
        // Takes the control by value and moves it in, so its caption and items are not copied
        // again.
        auto add = [&made](ControlTemplate control) { made.controls.push_back(std::move(control)); };

        for (const OutputGroup& group : OutputGroups)
        {
            // The box first, so that it lies beneath the controls it frames.
            add({.kind = K::GroupBox, .caption = group.title, .rect = {12, group.y, 222, 45}});
            // Separate loops put both state lists first, then both time edits, then the texts, and
            // the controls keep that order in the vector.
            for (int phase = 0; phase < 2; ++phase)
                add({.id = group.stateId[phase],
                     .kind = K::DropDownList,
                     .rect = {57, group.rowY[phase], 42, 78},
                     .items = {"OFF", "ON"}});
            // The edit ends at 191, two units before the unit text at 193.
            for (int phase = 0; phase < 2; ++phase)
                add({.id = group.timeId[phase],
                     .kind = K::Edit,
                     .rect = {145, group.rowY[phase], 46, 13},
                     .style = edit});
            for (int phase = 0; phase < 2; ++phase)
            {
                const std::string name = PhaseNames[phase];
                // The labels end at 46 and 141, left of the list at 57 and the edit at 145, so
                // ControlLabel finds "T1 State:" and "T1 Time:" for the controls of the first row.
                add({.kind = K::Static, .caption = name + " State:", .rect = {18, group.rowY[phase], 28, 11}});
                add({.kind = K::Static, .caption = name + " Time:", .rect = {113, group.rowY[phase], 28, 11}});
                add({.kind = K::Static, .caption = group.unit, .rect = {193, group.rowY[phase], group.unitWidth, 11}});
            }
        }

        // Ends at 218, exactly where the next check box begins; touching edges do not make one
        // row.
        add({.id = C::GlobalWaitTime, .kind = K::Edit, .rect = {102, 205, 46, 13}, .style = edit});
        add({.id = C::SkipThisStep,
             .kind = K::CheckBox,
             .caption = "Skip this step",
             .rect = {22, 218, 166, 16},
             .style = checkBox});
        add({.id = C::PlayNextStep,
             .kind = K::CheckBox,
             .caption = "ON=Play next step /OFF=Stop script",
             .rect = {22, 231, 166, 16},
             .style = checkBox});
        // Shares its row with the check box before it, which ends at 188.
        add({.id = C::RepeatFromFirst,
             .kind = K::CheckBox,
             .caption = "Repeat from first step (if next step=ON)",
             .rect = {207, 231, 149, 16},
             .style = checkBox});
        // Stands to the right of the group boxes, which end at 234.
        add({.kind = K::Picture, .rect = {239, 58, 120, 164}, .imageId = ResourceId::ScriptTimingBitmap});

        add({.kind = K::Static, .caption = "Step number:", .rect = {7, 9, 52, 11}});
        add({.kind = K::Static, .caption = "V OUT (Voltage):", .rect = {14, 33, 58, 11}});
        add({.kind = K::Static, .caption = "[V]", .rect = {124, 33, 10, 11}});
        add({.kind = K::Static, .caption = "Global wait time (GWT):", .rect = {17, 205, 81, 11}});
        add({.kind = K::Static, .caption = "[hh:mm:ss]", .rect = {150, 205, 40, 11}});
        return made;
    }();
    return dialog;
}
