#include "ui/kit/FocusKeeper.h"

#include <QWidget>

namespace
{
bool HoldsFocus(const QWidget* control, const QWidget* focused)
{
    return focused != nullptr && (control == focused || control->isAncestorOf(focused));
}
} // namespace

void FocusKeeper::Disable(const std::vector<QWidget*>& controls)
{
    // The window's focus widget, not the application's: the window need not
    // be the active one for its focus to move.
    QWidget* window = controls.empty() ? nullptr : controls.front()->window();
    QWidget* focused = window != nullptr ? window->focusWidget() : nullptr;
    bool losing = false;
    for (QWidget* control : controls)
        losing |= control->isEnabled() && HoldsFocus(control, focused);
    for (QWidget* control : controls)
        control->setEnabled(false);
    // A second disabling while the first one still holds takes nothing away:
    // the focus is already elsewhere.
    if (!losing)
        return;
    m_holding = true;
    m_owner = focused;
    m_movedTo = window->focusWidget();
}

void FocusKeeper::GiveBack()
{
    if (!m_holding)
        return;
    m_holding = false;
    QWidget* owner = m_owner;
    if (owner == nullptr || !owner->isEnabled() || !owner->isVisible())
        return;
    if (owner->window()->focusWidget() != m_movedTo.data())
        return; // the person has put it somewhere since
    owner->setFocus(Qt::OtherFocusReason);
}
