/*
 * Checks the dialog layouts and the lookups made on them, without opening a window. One half reads
 * the real templates through FindDialogTemplate and compares them with tables of expected headers
 * and controls, then tests rules that hold across a layout: bounds, unique ids, list items and
 * drawing order. The other half builds small dialogs by hand with Control() and asks which label,
 * unit and group belong to a control, so those cases don't depend on the real layouts. The tests
 * share no changing state and can run in any order. A control id of -1 means that nothing
 * addresses the control, so such a control is matched by its content.
 */
#include "resources/DialogTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/ResourceIds.h"

// Stays outside the unnamed namespace because EXPECT_EQ compares inside googletest's own
// templates, which find this operator by argument-dependent lookup. That lookup would not see one
// declared in the unnamed namespace below.
static bool operator==(const DialogRect& a, const DialogRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Lets a failed comparison and the trace messages show a rectangle as {x, y, width, height}.
// Streaming one into testing::Message would not compile without it.
static std::ostream& operator<<(std::ostream& out, const DialogRect& r)
{
    return out << '{' << r.x << ", " << r.y << ", " << r.width << ", " << r.height << '}';
}

namespace
{
using K = ControlKind;
namespace S = ControlStyle;

// Kept by hand: the bounds and unique-id tests walk this list, so a new dialog is covered by them
// only once its id is added here.
constexpr int AllDialogs[] = {ResourceId::AboutBox,      ResourceId::MainWindow,  ResourceId::StatusPanel,
                              ResourceId::SettingsPanel, ResourceId::ScriptPanel, ResourceId::SleepDialog};

// Turns a missing template into an exception, which googletest reports as a failure of the running
// test, where a null pointer would crash the whole program. It returns a reference, so a loop over
// Dialog(id).controls walks the template itself and not a member of a temporary.
const DialogTemplate& Dialog(int id)
{
    const DialogTemplate* dialog = FindDialogTemplate(id);
    if (dialog == nullptr)
        throw std::runtime_error("no dialog template " + std::to_string(id));
    return *dialog;
}

struct DialogHeader
{
    int id;
    DialogKind kind;
    const char* title;
    int width;
    int height;
    bool systemMenu;
    bool minimizeBox;
};

TEST(DialogTemplate, HeadersAreFoundByTheirIds)
{
    // A child panel has an empty title and neither a system menu nor a minimize box; of the
    // popups, only the main window can be minimized.
    const DialogHeader cases[] = {
        {ResourceId::AboutBox, DialogKind::Popup, "About Quorrel", 235, 55, true, false},
        {ResourceId::MainWindow, DialogKind::Popup, "Quorrel ver: --", 382, 348, true, true},
        {ResourceId::StatusPanel, DialogKind::Child, "", 347, 177, false, false},
        {ResourceId::SettingsPanel, DialogKind::Child, "", 367, 249, false, false},
        {ResourceId::ScriptPanel, DialogKind::Child, "", 366, 254, false, false},
        {ResourceId::SleepDialog, DialogKind::Popup, "Sleep", 186, 73, true, false},
    };
    for (const DialogHeader& expected : cases)
    {
        SCOPED_TRACE(expected.id);
        const DialogTemplate* dialog = FindDialogTemplate(expected.id);
        // ASSERT leaves the test at once, since the lines below dereference the pointer; the
        // remaining cases are then not checked.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->id, expected.id);
        EXPECT_EQ(dialog->kind, expected.kind);
        EXPECT_EQ(dialog->title, expected.title);
        EXPECT_EQ(dialog->width, expected.width);
        EXPECT_EQ(dialog->height, expected.height);
        // The font is no column of the table because all six dialogs must share it: template units
        // are scaled by the dialog's font, so another one would change the real size of everything
        // in it.
        EXPECT_EQ(dialog->fontName, "MS Shell Dlg");
        EXPECT_EQ(dialog->fontPoints, 8);
        EXPECT_EQ(dialog->systemMenu, expected.systemMenu);
        EXPECT_EQ(dialog->minimizeBox, expected.minimizeBox);
    }
    // An id without a template gives a null pointer, which Dialog() relies on to detect it.
    EXPECT_EQ(FindDialogTemplate(999), nullptr);
}

// A drop-down list's template height is that of the opened list, which the
// toolkit shows as a pop-up and may reach past the dialog's edge; only the
// closed box, one line high, has to fit.
constexpr int ClosedListHeight = 12;

TEST(DialogTemplate, ControlsLieInsideTheirDialog)
{
    for (int id : AllDialogs)
    {
        const DialogTemplate& dialog = Dialog(id);
        for (const ControlTemplate& control : dialog.controls)
        {
            SCOPED_TRACE(testing::Message() << "dialog " << id << ", control " << control.id << " \"" << control.caption
                                            << "\" at " << control.rect);
            const DialogRect& r = control.rect;
            // Only the bottom-edge check uses this height. The check for a positive height below
            // still looks at the template's own value, so a list with no opened height fails.
            const int height = control.kind == K::DropDownList ? ClosedListHeight : r.height;
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_GT(r.width, 0);
            EXPECT_GT(r.height, 0);
            // An edge may touch the dialog's edge but not pass it. The main window's group box,
            // for example, ends at 7 + 368 = 375 of 382 across and at 88 + 253 = 341 of 348 down.
            EXPECT_LE(r.x + r.width, dialog.width);
            EXPECT_LE(r.y + height, dialog.height);
        }
    }
}

TEST(DialogTemplate, AddressedControlIdsAreUniqueWithinADialog)
{
    for (int id : AllDialogs)
    {
        // A fresh set for each dialog: two dialogs may use the same number, as a control is looked
        // up within one dialog.
        std::set<int> seen;
        for (const ControlTemplate& control : Dialog(id).controls)
        {
            // Labels, frames and pictures may all carry -1, so repeats of it are no error.
            if (control.id != -1)
            {
                // insert() reports false in second when the id was already in the set, that is, at
                // the second control that uses it.
                EXPECT_TRUE(seen.insert(control.id).second) << "dialog " << id << " repeats control " << control.id;
            }
        }
    }
}

// Expected controls. Addressed ones are looked up by id; an unaddressed one
// (id -1) must match some control of the dialog in every field.
struct ExpectedControl
{
    int dialogId;
    int id;
    ControlKind kind;
    const char* caption;
    DialogRect rect;
    // Compared as a whole, so a flag too many fails just as a missing one does.
    unsigned style;
    // Cases that leave this out expect 0, so a control that unexpectedly names an image fails too.
    int imageId = 0;
};

// Serves the unaddressed controls, where there is no id to find the one meant. It answers only yes
// or no, so a failure can't tell which field was off.
bool Matches(const ControlTemplate& control, const ExpectedControl& expected)
{
    return control.id == expected.id && control.kind == expected.kind && control.caption == expected.caption &&
           control.rect == expected.rect && control.style == expected.style && control.imageId == expected.imageId;
}

TEST(DialogTemplate, ControlsMatchTheirLayout)
{
    // The two flags common to the edit boxes below; a case adds its own to them, such as centring
    // or read-only.
    constexpr unsigned edit = S::Border | S::AutoHScroll;
    // The table checks the controls it lists and nothing more: one left out of it can change
    // without this test failing.
    const ExpectedControl cases[] = {
        {ResourceId::AboutBox, DialogCommand::Ok, K::DefaultPushButton, "OK", {178, 7, 50, 16}, S::None},
        {ResourceId::AboutBox, -1, K::Picture, "", {11, 17, 21, 20}, S::None, ResourceId::AppIcon},

        {ResourceId::MainWindow, MainWindowControl::VoltageEntry, K::Edit, "", {92, 16, 68, 14}, S::AlignCenter | edit},
        {ResourceId::MainWindow,
         MainWindowControl::ScriptButton,
         K::PushLikeCheckBox,
         "Script",
         {192, 73, 90, 15},
         S::AutoToggle},
        {ResourceId::MainWindow, -1, K::GroupBox, "", {7, 88, 368, 253}, S::None},

        {ResourceId::StatusPanel,
         StatusPanelControl::RegulatorSteps,
         K::Edit,
         "",
         {242, 93, 67, 14},
         S::ReadOnly | edit},
        {ResourceId::StatusPanel,
         -1,
         K::Static,
         "Off Delay timer:",
         {17, 146, 67, 14},
         S::AlignRight | S::CenterVertically},

        {ResourceId::SettingsPanel,
         SettingsPanelControl::ParameterList,
         K::DropDownList,
         "",
         {60, 49, 207, 174},
         S::VScroll},
        {ResourceId::SettingsPanel, SettingsPanelControl::ValueEdit, K::Edit, "", {60, 67, 79, 12}, edit},
        {ResourceId::SettingsPanel,
         SettingsPanelControl::UnitText,
         K::Static,
         "[---]",
         {151, 67, 116, 12},
         S::CenterVertically},
        {ResourceId::SettingsPanel,
         SettingsPanelControl::DescriptionText,
         K::Static,
         "",
         {60, 86, 285, 33},
         S::Border | S::WordWrap},
        {ResourceId::SettingsPanel,
         SettingsPanelControl::ImportFromFile,
         K::PushButton,
         "Parameters and script: Device <=== File (settings.ini)",
         {60, 196, 285, 18},
         S::None},
        {ResourceId::SettingsPanel,
         SettingsPanelControl::Progress,
         K::ProgressBar,
         "",
         {60, 216, 139, 18},
         S::Smooth | S::Border},
        {ResourceId::SettingsPanel,
         SettingsPanelControl::StatusText,
         K::Static,
         "---",
         {204, 216, 139, 18},
         S::CenterVertically},
        {ResourceId::SettingsPanel, -1, K::Static, "Description:", {15, 86, 40, 12}, S::AlignRight},

        {ResourceId::ScriptPanel,
         ScriptPanelControl::SaveChanges,
         K::PushButton,
         "Save changes",
         {299, 7, 60, 48},
         S::None},
        {ResourceId::ScriptPanel, ScriptPanelControl::StepList, K::DropDownList, "", {66, 7, 63, 78}, S::VScroll},
        {ResourceId::ScriptPanel, ScriptPanelControl::OutputVoltage, K::Edit, "", {74, 33, 46, 12}, edit},
        {ResourceId::ScriptPanel, ScriptPanelControl::VAuxT2State, K::DropDownList, "", {57, 129, 42, 78}, S::None},
        {ResourceId::ScriptPanel, ScriptPanelControl::PwsT2Time, K::Edit, "", {145, 179, 46, 13}, edit},
        {ResourceId::ScriptPanel, ScriptPanelControl::GlobalWaitTime, K::Edit, "", {102, 205, 46, 13}, edit},
        {ResourceId::ScriptPanel,
         ScriptPanelControl::PlayNextStep,
         K::CheckBox,
         "ON=Play next step /OFF=Stop script",
         {22, 231, 166, 16},
         S::AutoToggle},
        {ResourceId::ScriptPanel, -1, K::Picture, "", {239, 58, 120, 164}, S::None, ResourceId::ScriptTimingBitmap},
        {ResourceId::ScriptPanel, -1, K::GroupBox, "V AUX (Auxiliary Out)", {12, 102, 222, 45}, S::None},
        {ResourceId::ScriptPanel, -1, K::Static, "T2 Time:", {113, 179, 28, 11}, S::None},
        {ResourceId::ScriptPanel, -1, K::Static, "[ms]", {193, 164, 15, 11}, S::None},
        {ResourceId::ScriptPanel, -1, K::Static, "[hh:mm:ss]", {193, 129, 38, 11}, S::None},
        {ResourceId::ScriptPanel, -1, K::Static, "T1 State:", {18, 66, 28, 11}, S::None},

        {ResourceId::SleepDialog, DialogCommand::Cancel, K::PushButton, "Cancel", {129, 52, 50, 14}, S::None},
        {ResourceId::SleepDialog, SleepDialogControl::SleepTime, K::Edit, "", {67, 25, 46, 12}, edit},
        {ResourceId::SleepDialog, -1, K::Static, "Sleep time:", {16, 25, 47, 11}, S::AlignRight},
    };
    for (const ExpectedControl& expected : cases)
    {
        SCOPED_TRACE(testing::Message() << "dialog " << expected.dialogId << ", control " << expected.id << " \""
                                        << expected.caption << "\" at " << expected.rect);
        const std::vector<ControlTemplate>& controls = Dialog(expected.dialogId).controls;
        if (expected.id == -1)
        {
            // One match is enough, so two identical unaddressed controls would pass as well.
            EXPECT_TRUE(std::any_of(controls.begin(), controls.end(),
                                    [&](const ControlTemplate& control) { return Matches(control, expected); }));
            continue;
        }
        auto found = std::find_if(controls.begin(), controls.end(),
                                  [&](const ControlTemplate& control) { return control.id == expected.id; });
        // Must come before found is dereferenced. It ends the test, so later cases go unchecked
        // after an id that is not there.
        ASSERT_NE(found, controls.end());
        // Field by field, unlike Matches(), so that a failure names the field and shows both
        // values.
        EXPECT_EQ(found->kind, expected.kind);
        EXPECT_EQ(found->caption, expected.caption);
        EXPECT_EQ(found->rect, expected.rect);
        EXPECT_EQ(found->style, expected.style);
        EXPECT_EQ(found->imageId, expected.imageId);
    }
}

TEST(DialogTemplate, OnlyTheScriptStateListsCarryOffAndOn)
{
    const std::set<int> stateLists = {ScriptPanelControl::VOutT1State, ScriptPanelControl::VOutT2State,
                                      ScriptPanelControl::VAuxT1State, ScriptPanelControl::VAuxT2State,
                                      ScriptPanelControl::PwsT1State,  ScriptPanelControl::PwsT2State};
    // Gathers every control that has items, so the comparison at the end fails both for a state
    // list without items and for another control that has some. An unaddressed one would show up
    // as -1.
    std::set<int> listsWithItems;
    for (const ControlTemplate& control : Dialog(ResourceId::ScriptPanel).controls)
    {
        if (control.items.empty())
            continue;
        listsWithItems.insert(control.id);
        EXPECT_EQ(control.kind, K::DropDownList) << control.id;
        // The order counts: OFF is the entry at index 0 and ON the one at index 1. The extra
        // parentheses keep the macro from splitting its arguments at the comma within the braces.
        EXPECT_EQ(control.items, (std::vector<std::string>{"OFF", "ON"})) << control.id;
    }
    EXPECT_EQ(listsWithItems, stateLists);
}

// A group box has to be made before the controls it frames, or it would be
// drawn over them.
TEST(DialogTemplate, ScriptGroupBoxesPrecedeTheControlsTheyFrame)
{
    const std::vector<ControlTemplate>& controls = Dialog(ResourceId::ScriptPanel).controls;
    // The bottom edge is left out on purpose, as a list's height is that of its opened list. The
    // list VAuxT2State starts at 129 and would end at 129 + 78 = 207, past the bottom of its group
    // at 102 + 45 = 147, yet it counts as inside because 129 is less than 147.
    auto inside = [](const DialogRect& inner, const DialogRect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
               inner.y < outer.y + outer.height;
    };
    int groups = 0;
    for (std::size_t box = 0; box < controls.size(); ++box)
    {
        if (controls[box].kind != K::GroupBox)
            continue;
        ++groups;
        // Looks only at the controls made before this box; those that come after it are in the
        // right order whether it frames them or not.
        for (std::size_t other = 0; other < box; ++other)
        {
            EXPECT_FALSE(inside(controls[other].rect, controls[box].rect))
                << '"' << controls[other].caption << "\" (" << controls[other].id << ") comes before group box \""
                << controls[box].caption << '"';
        }
    }
    // Without this count the test would pass without checking anything if the group boxes vanished
    // or changed their kind.
    EXPECT_EQ(groups, 3);
}

// Sets the fields that the lookup tests vary; style, image and items stay as a new ControlTemplate
// has them.
ControlTemplate Control(int id, ControlKind kind, const char* caption, DialogRect rect)
{
    ControlTemplate control;
    control.id = id;
    control.kind = kind;
    control.caption = caption;
    control.rect = rect;
    return control;
}

// Two columns of labelled boxes, the right one a unit lower, and a button.
TEST(DialogTemplate, AControlsLabelIsTheStaticTextNearestToItsLeftOnItsRow)
{
    // Rows overlap here on purpose. Box 102 covers 21 to 35, which meets "Left:", "Right:" and
    // "Below:", and "Right:" wins because it ends 5 units to its left while the others end 95
    // away. Box 105 starts at 36, just under the end of "Right:" at 35, so it gets "Below:", which
    // covers 34 to 48.
    DialogTemplate dialog;
    dialog.controls = {
        Control(-1, K::Static, "Left:", {10, 20, 40, 14}),
        Control(101, K::Edit, "", {55, 20, 40, 14}),
        Control(-1, K::Static, "Right:", {100, 21, 40, 14}),
        Control(102, K::Edit, "", {145, 21, 40, 14}),
        Control(-1, K::Static, "Below:", {10, 34, 40, 14}),
        Control(103, K::Edit, "", {10, 50, 40, 14}), // nothing to its left
        Control(104, K::PushLikeCheckBox, "Aux", {150, 50, 40, 14}),
        Control(105, K::Edit, "", {200, 36, 40, 14}), // right of "Right:" yet below its row
    };
    // Control 104 is a button-like box and answers with its own caption. An unknown id, and -1,
    // which several controls share, give an empty label.
    const std::pair<int, const char*> cases[] = {
        {101, "Left:"}, {102, "Right:"}, {103, ""}, {104, "Aux"}, {105, "Below:"}, {999, ""}, {-1, ""},
    };
    for (const auto& [id, label] : cases)
        EXPECT_EQ(ControlLabel(dialog, id), label) << "control " << id;
}

// A group with a list (its template height that of the opened list) and a
// box with its unit, a nested group, and a button that shows a sign.
TEST(DialogTemplate, TheRowLabelUnitAndGroupOfAControl)
{
    // List 201 reaches down to 98 in the template but only to 32 when closed. With the full height
    // it would leave "Inner", which ends at 45, and "Below:" would be on its row, ending at 40
    // just as "State:" does.
    DialogTemplate dialog;
    dialog.controls = {
        Control(-1, K::GroupBox, "Outer", {5, 5, 200, 100}),
        Control(-1, K::GroupBox, "Inner", {8, 15, 190, 30}),
        Control(-1, K::Static, "State:", {10, 20, 30, 11}),
        Control(201, K::DropDownList, "", {45, 20, 40, 78}),
        Control(-1, K::Static, "Time:", {90, 20, 30, 11}),
        Control(202, K::Edit, "", {125, 20, 40, 12}),
        Control(-1, K::Static, "[ms]", {170, 20, 15, 11}),
        Control(-1, K::Static, "[V]", {190, 20, 8, 11}),    // a farther unit on the same row
        Control(-1, K::Static, "Below:", {10, 40, 30, 11}), // under the list's closed box, within its opened list
        Control(-1, K::Static, "Out:", {10, 60, 30, 11}),
        Control(203, K::PushButton, "<", {45, 60, 12, 12}),
        Control(204, K::Edit, "", {60, 60, 30, 12}),
        Control(-1, K::Static, "Note", {100, 60, 30, 11}), // beside it, but no unit
        Control(205, K::Edit, "", {300, 200, 30, 12}),     // outside every group
        Control(206, K::Edit, "", {10, 80, 20, 12}),       // the next box has the unit to itself
        Control(207, K::Edit, "", {35, 80, 20, 12}),
        Control(-1, K::Static, "[s]", {60, 80, 10, 11}),
    };
    struct Case
    {
        int id;
        const char* rowLabel;
        // The unit is expected with its brackets; "Note", which has none, is not taken as one for
        // box 204.
        const char* unit;
        // The innermost frame counts: 201 and 202 lie in both groups and belong to "Inner".
        const char* group;
    };
    const Case cases[] = {
        {201, "State:", "", "Inner"},
        {202, "Time:", "[ms]", "Inner"},
        {203, "Out:", "", "Outer"},
        {204, "Out:", "", "Outer"},
        {205, "", "", ""},
        {206, "", "", "Outer"},
        {207, "", "[s]", "Outer"},
        {999, "", "", ""},
    };
    // RowLabelOf and UnitOf return a pointer that is null when nothing fits; this makes it an
    // empty string, so the table can write "" for none.
    const auto caption = [](const ControlTemplate* control) { return control ? control->caption : std::string(); };
    for (const Case& c : cases)
    {
        // The row label passes over other controls: box 204 gets "Out:" although button 203 stands
        // between them. A unit does not, so 206 has none, because box 207 comes before "[s]".
        EXPECT_EQ(caption(RowLabelOf(dialog, c.id)), c.rowLabel) << "control " << c.id;
        EXPECT_EQ(caption(UnitOf(dialog, c.id)), c.unit) << "control " << c.id;
        EXPECT_EQ(ControlGroup(dialog, c.id), c.group) << "control " << c.id;
    }
    // A button keeps its own caption as its label.
    EXPECT_EQ(ControlLabel(dialog, 203), "<");
}

TEST(DialogTemplate, StringTable)
{
    EXPECT_EQ(LoadResourceString(ResourceId::AboutMenuText), "&About Quorrel...");
    // An unknown id gives an empty string and not an error, so a caller can't tell it from a
    // string that is empty.
    EXPECT_EQ(LoadResourceString(999), "");
}

} // namespace
