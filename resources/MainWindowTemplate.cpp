/*
 * Describes the main window as constant data: the voltage entry with its two set buttons, the
 * read-only voltage fields, the switches for the outputs, and a row of buttons above a large empty
 * frame. Each row gives a rectangle as x, y, width and height in dialog units. Controls the
 * program addresses carry an id from MainWindowControl; labels, units, frames and the logo keep
 * the default -1. ControlLabel and UnitOf read the names and units of the fields from these
 * positions, so a field and its texts have to move together.
 */
#include "resources/DialogTemplate.h"
#include "resources/ResourceIds.h"

// Fields left out of a row take the defaults of ControlTemplate. Designated initializers must
// follow the order in which the struct declares its members, so style comes after rect and imageId
// after style.
const DialogTemplate& MainWindowTemplate()
{
    using K = ControlKind;
    namespace S = ControlStyle;
    namespace C = MainWindowControl;
    // Shared by the three fields that show measured values; the voltage entry spells out its own
    // style because it must accept typing.
    constexpr unsigned readOnlyEdit = S::ReadOnly | S::Border | S::AutoHScroll;
    // With this bit the button changes its pressed state itself when clicked, before the program
    // has acted on the click.
    constexpr unsigned pushLike = S::AutoToggle;
    // The "<" and ">" buttons and the output field between them span 231 to 298, about the width
    // of the fields above (232 to 297), so the three "[V]" texts line up at 301.
    static const DialogTemplate dialog{
        .id = ResourceId::MainWindow,
        .kind = DialogKind::Popup,
        .title = "Quorrel ver: --",
        .width = 382,
        .height = 348,
        .fontName = "MS Shell Dlg",
        .fontPoints = 8,
        .systemMenu = true,
        .minimizeBox = true,
        // One row per line, as a table.
        // clang-format off
        .controls = {
            {.kind = K::Picture, .rect = {7, 18, 34, 35}, .imageId = ResourceId::LogoBitmap},
            {.kind = K::GroupBox, .rect = {45, 7, 138, 60}},
            {.kind = K::Static, .caption = "Voltage:", .rect = {53, 16, 33, 14}, .style = S::CenterVertically},
            {.id = C::VoltageEntry, .kind = K::Edit, .rect = {92, 16, 68, 14}, .style = S::AlignCenter | S::Border | S::AutoHScroll},
            {.kind = K::Static, .caption = "[V]", .rect = {164, 16, 11, 14}, .style = S::CenterVertically},
            {.id = C::SetVoltageVolatile, .kind = K::PushButton, .caption = "Set VOut (volatile)", .rect = {52, 33, 123, 14}},
            {.id = C::SetAndSaveVoltage, .kind = K::PushButton, .caption = "Set and save VOut (Voltage X)", .rect = {52, 50, 123, 14}},
            {.kind = K::Static, .caption = "Voltage In:", .rect = {188, 15, 41, 14}, .style = S::AlignRight | S::CenterVertically},
            {.id = C::VoltageIn, .kind = K::Edit, .rect = {232, 15, 65, 14}, .style = readOnlyEdit},
            {.kind = K::Static, .caption = "Ignition:", .rect = {188, 33, 41, 14}, .style = S::AlignRight | S::CenterVertically},
            {.id = C::Ignition, .kind = K::Edit, .rect = {232, 33, 65, 14}, .style = readOnlyEdit},
            {.kind = K::Static, .caption = "Voltage Out:", .rect = {188, 52, 41, 14}, .style = S::AlignRight | S::CenterVertically},
            {.id = C::StepDown, .kind = K::PushButton, .caption = "<", .rect = {231, 52, 16, 14}},
            {.id = C::VoltageOut, .kind = K::Edit, .rect = {248, 52, 34, 14}, .style = readOnlyEdit},
            {.id = C::StepUp, .kind = K::PushButton, .caption = ">", .rect = {282, 52, 16, 14}},
            {.kind = K::Static, .caption = "[V]", .rect = {301, 15, 8, 14}, .style = S::CenterVertically},
            {.kind = K::Static, .caption = "[V]", .rect = {301, 33, 8, 14}, .style = S::CenterVertically},
            {.kind = K::Static, .caption = "[V]", .rect = {301, 52, 8, 14}, .style = S::CenterVertically},
            {.id = C::AuxOutput, .kind = K::PushLikeCheckBox, .caption = "Aux V Out", .rect = {313, 15, 62, 15}, .style = pushLike},
            {.id = C::PowerSwitch, .kind = K::PushLikeCheckBox, .caption = "Power Switch", .rect = {313, 33, 62, 15}, .style = pushLike},
            {.id = C::VOutOn, .kind = K::PushLikeCheckBox, .caption = "VOut ON", .rect = {313, 52, 62, 15}, .style = pushLike},
            {.id = C::StatusButton, .kind = K::PushLikeCheckBox, .caption = "Status", .rect = {6, 73, 90, 15}, .style = pushLike},
            {.id = C::SettingsButton, .kind = K::PushLikeCheckBox, .caption = "Settings", .rect = {99, 73, 90, 15}, .style = pushLike},
            {.id = C::ScriptButton, .kind = K::PushLikeCheckBox, .caption = "Script", .rect = {192, 73, 90, 15}, .style = pushLike},
            {.id = C::MinimizeButton, .kind = K::PushLikeCheckBox, .caption = "Minimize", .rect = {285, 73, 90, 15}, .style = pushLike},
            {.kind = K::GroupBox, .rect = {7, 88, 368, 253}},
        },
        // clang-format on
    };
    return dialog;
}
