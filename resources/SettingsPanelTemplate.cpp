/*
 * Describes the settings panel as constant data: a list to choose a parameter, an edit for its
 * value with unit and description, and buttons to save, load defaults and exchange settings with a
 * file. A progress bar and a status text stand below. The unit, description and status are static
 * texts, yet they carry ids so that the program can address them, unlike the three plain labels at
 * the end.
 */
#include "resources/DialogTemplate.h"
#include "resources/ResourceIds.h"

const DialogTemplate& SettingsPanelTemplate()
{
    using K = ControlKind;
    namespace S = ControlStyle;
    namespace C = SettingsPanelControl;
    // The labels end at 55, left of the controls at 60, and share their rows, which is how
    // ControlLabel finds them. "[---]" already has its brackets, so UnitOf recognises the unit
    // text beside the value edit (139 against 151) in the template itself.
    static const DialogTemplate dialog{
        .id = ResourceId::SettingsPanel,
        .kind = DialogKind::Child,
        .width = 367,
        .height = 249,
        .fontName = "MS Shell Dlg",
        .fontPoints = 8,
        // One row per line, as a table.
        // clang-format off
        .controls = {
            // The list's height is that of the opened list, in table order (not sorted).
            {.id = C::ParameterList, .kind = K::DropDownList, .rect = {60, 49, 207, 174}, .style = S::VScroll},
            {.id = C::ValueEdit, .kind = K::Edit, .rect = {60, 67, 79, 12}, .style = S::Border | S::AutoHScroll},
            {.id = C::UnitText, .kind = K::Static, .caption = "[---]", .rect = {151, 67, 116, 12}, .style = S::CenterVertically},
            {.id = C::DescriptionText, .kind = K::Static, .rect = {60, 86, 285, 33}, .style = S::Border | S::WordWrap},
            {.id = C::Save, .kind = K::PushButton, .caption = "Save", .rect = {282, 49, 61, 31}},
            {.id = C::LoadDefaults, .kind = K::PushButton, .caption = "Load factory default parameters", .rect = {60, 141, 285, 18}},
            {.id = C::ExportToFile, .kind = K::PushButton, .caption = "Parameters and script: Device ===> File (settings.ini)", .rect = {60, 177, 285, 18}},
            {.id = C::ImportFromFile, .kind = K::PushButton, .caption = "Parameters and script: Device <=== File (settings.ini)", .rect = {60, 196, 285, 18}},
            {.id = C::Progress, .kind = K::ProgressBar, .rect = {60, 216, 139, 18}, .style = S::Smooth | S::Border},
            {.id = C::StatusText, .kind = K::Static, .caption = "---", .rect = {204, 216, 139, 18}, .style = S::CenterVertically},
            {.kind = K::Static, .caption = "Parameter:", .rect = {15, 49, 40, 12}, .style = S::AlignRight},
            {.kind = K::Static, .caption = "Value:", .rect = {15, 67, 40, 12}, .style = S::AlignRight},
            {.kind = K::Static, .caption = "Description:", .rect = {15, 86, 40, 12}, .style = S::AlignRight},
        },
        // clang-format on
    };
    return dialog;
}
