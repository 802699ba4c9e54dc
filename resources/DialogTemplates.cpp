#include "resources/DialogTemplate.h"

#include <algorithm>
#include <map>

#include "resources/ResourceIds.h"

const DialogTemplate* FindDialogTemplate(int id)
{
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
    return a.y < b.y + b.height && b.y < a.y + a.height;
}
} // namespace

std::string ControlLabel(const DialogTemplate& dialog, int controlId)
{
    const auto& controls = dialog.controls;
    const auto control = std::find_if(controls.begin(), controls.end(),
                                      [&](const ControlTemplate& c) { return c.id == controlId && c.id != -1; });
    if (control == controls.end())
        return {};
    if (HasOwnCaption(control->kind))
        return control->caption;
    const ControlTemplate* label = nullptr;
    for (const ControlTemplate& other : controls)
    {
        const DialogRect& r = other.rect;
        if (other.kind != ControlKind::Static || r.x + r.width > control->rect.x || !OnOneRow(r, control->rect))
            continue;
        if (label == nullptr || r.x + r.width > label->rect.x + label->rect.width)
            label = &other;
    }
    return label == nullptr ? std::string() : label->caption;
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
