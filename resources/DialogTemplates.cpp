/*
 * Finds dialog templates and strings by id, and works out from the layout alone which words belong
 * to a control. The lookups by control id start at FindControl and then compare rectangles: the
 * label is sought to the left, the unit to the right, the group around the control. Nothing in a
 * template links a label to its field, so moving a control can change what these functions answer.
 * Pointers they return point into the dialog passed in and hold only as long as its controls stay
 * unchanged.
 */
#include "resources/DialogTemplate.h"

#include <algorithm>
#include <map>

#include "resources/ResourceIds.h"

const DialogTemplate* FindDialogTemplate(int id)
{
    // The list calls all six template functions, so the first lookup builds every template,
    // whichever id is asked for. A new dialog is found only once it is added here.
    for (const DialogTemplate* dialog : {&AboutBoxTemplate(), &MainWindowTemplate(), &StatusPanelTemplate(),
                                         &SettingsPanelTemplate(), &ScriptPanelTemplate(), &SleepDialogTemplate()})
    {
        if (dialog->id == id)
            return dialog;
    }
    return nullptr;
}

namespace
{
// Kinds not listed, group boxes among them, take their name from a static text to their left. A
// new kind falls there too unless it is added.
bool HasOwnCaption(ControlKind kind)
{
    switch (kind)
    {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::PushLikeCheckBox:
    case ControlKind::CheckBox:
        return true;
    default:
        return false;
    }
}

bool OnOneRow(const DialogRect& a, const DialogRect& b)
{
    // Both comparisons are strict, so boxes that only touch are on different rows: heights 205 to
    // 218 and 218 to 234 do not overlap.
    return a.y < b.y + b.height && b.y < a.y + a.height;
}

const ControlTemplate* FindControl(const DialogTemplate& dialog, int controlId)
{
    const auto& controls = dialog.controls;
    // Many controls share the id -1, so asking for -1 must find nothing rather than the first of
    // them. With any other duplicate the first in the template wins.
    const auto control = std::find_if(controls.begin(), controls.end(),
                                      [&](const ControlTemplate& c) { return c.id == controlId && c.id != -1; });
    return control == controls.end() ? nullptr : &*control;
}

// A drop-down list's template height is that of the opened list; the row
// it stands on is that of its closed box, as tall as a one-line edit.
constexpr int ClosedListHeight = 12;

DialogRect RowOf(const ControlTemplate& control)
{
    // In the script panel the V OUT T1 list has y 66 and height 78. Cut to 12 it covers 66 to 78
    // and lies in its group box (54 to 99); uncut it would reach 144 and belong to no group.
    DialogRect row = control.rect;
    if (control.kind == ControlKind::DropDownList)
        row.height = std::min(row.height, ClosedListHeight);
    return row;
}

int Right(const DialogRect& r)
{
    return r.x + r.width;
}

bool IsUnit(const std::string& caption)
{
    // Something must stand between the brackets: "[V]" passes, "[]" does not.
    return caption.size() > 2 && caption.front() == '[' && caption.back() == ']';
}

bool Encloses(const DialogRect& outer, const DialogRect& inner)
{
    return outer.x <= inner.x && outer.y <= inner.y && Right(inner) <= Right(outer) &&
           inner.y + inner.height <= outer.y + outer.height;
}

const ControlTemplate* NearestLabelLeftOf(const DialogTemplate& dialog, const ControlTemplate& control)
{
    const ControlTemplate* label = nullptr;
    for (const ControlTemplate& other : dialog.controls)
    {
        const DialogRect& r = other.rect;
        // The label must end at or before the control's left edge.
        if (other.kind != ControlKind::Static || Right(r) > control.rect.x || !OnOneRow(r, RowOf(control)))
            continue;
        // The rightmost end wins: for the main window's input voltage field, "Voltage In:" ends at
        // 229 and beats the "[V]" of the neighbouring box, which ends at 175. On a tie the first
        // in the template stays.
        if (label == nullptr || Right(r) > Right(label->rect))
            label = &other;
    }
    return label;
}
} // namespace

std::string ControlLabel(const DialogTemplate& dialog, int controlId)
{
    const ControlTemplate* control = FindControl(dialog, controlId);
    if (control == nullptr)
        return {};
    if (HasOwnCaption(control->kind))
        return control->caption;
    const ControlTemplate* label = NearestLabelLeftOf(dialog, *control);
    return label == nullptr ? std::string() : label->caption;
}

const ControlTemplate* RowLabelOf(const DialogTemplate& dialog, int controlId)
{
    const ControlTemplate* control = FindControl(dialog, controlId);
    return control == nullptr ? nullptr : NearestLabelLeftOf(dialog, *control);
}

const ControlTemplate* UnitOf(const DialogTemplate& dialog, int controlId)
{
    const ControlTemplate* control = FindControl(dialog, controlId);
    if (control == nullptr)
        return nullptr;
    const DialogRect row = RowOf(*control);
    const auto rightOnRow = [&](const ControlTemplate& other) {
        return &other != control && other.rect.x >= Right(control->rect) && OnOneRow(other.rect, row);
    };
    const ControlTemplate* nearest = nullptr;
    for (const ControlTemplate& other : dialog.controls)
    {
        if (other.kind == ControlKind::Static && rightOnRow(other) &&
            (nearest == nullptr || other.rect.x < nearest->rect.x))
            nearest = &other;
    }
    // The nearest text decides alone: a state list in the script panel meets "T1 Time:" first and
    // so has no unit, though a bracketed one stands further right.
    if (nearest == nullptr || !IsUnit(nearest->caption))
        return nullptr;
    // A box or list between them has the unit to itself.
    for (const ControlTemplate& other : dialog.controls)
    {
        // Buttons do not count. In the main window the output voltage field keeps its "[V]" past
        // the ">" button, while "<" gets none because that field stands between.
        const bool box = other.kind == ControlKind::Edit || other.kind == ControlKind::DropDownList;
        if (box && rightOnRow(other) && other.rect.x < nearest->rect.x)
            return nullptr;
    }
    return nearest;
}

std::string ControlGroup(const DialogTemplate& dialog, int controlId)
{
    const ControlTemplate* control = FindControl(dialog, controlId);
    if (control == nullptr)
        return {};
    const ControlTemplate* group = nullptr;
    for (const ControlTemplate& other : dialog.controls)
    {
        if (other.kind != ControlKind::GroupBox || !Encloses(other.rect, RowOf(*control)))
            continue;
        // A later box replaces the current one only when it lies inside it, which leaves the
        // innermost of nested boxes whatever their order.
        if (group == nullptr || Encloses(group->rect, other.rect))
            group = &other;
    }
    return group == nullptr ? std::string() : group->caption;
}

std::string LoadResourceString(int id)
{
    static const std::map<int, std::string> strings = {
        {ResourceId::AboutMenuText, "&About Quorrel..."},
        {ResourceId::SocketsFailedText, "Windows sockets initialization failed."},
    };
    auto found = strings.find(id);
    return found == strings.end() ? std::string() : found->second;
}
