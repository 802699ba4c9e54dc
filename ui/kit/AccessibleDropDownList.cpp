#include "ui/kit/AccessibleDropDownList.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "ui/kit/DropDownList.h"

AccessibleDropDownList::AccessibleDropDownList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox)
{
}

QAccessibleInterface* AccessibleDropDownList::Create(const QString&, QObject* object)
{
    // Asked once for each class of the object, most derived first.
    if (auto* list = dynamic_cast<DropDownList*>(object))
        return new AccessibleDropDownList(list);
    return nullptr;
}

void AccessibleDropDownList::Install()
{
    // A factory installed later is asked first: this one comes after the
    // QApplication's own, which holds Qt's interface for a combo box.
    QAccessible::installFactory(&AccessibleDropDownList::Create);
}

QComboBox* AccessibleDropDownList::List() const
{
    return static_cast<QComboBox*>(widget());
}

int AccessibleDropDownList::childCount() const
{
    return List()->view() != nullptr ? 1 : 0;
}

QAccessibleInterface* AccessibleDropDownList::child(int index) const
{
    if (index != 0 || List()->view() == nullptr)
        return nullptr;
    return QAccessible::queryAccessibleInterface(List()->view());
}

int AccessibleDropDownList::indexOfChild(const QAccessibleInterface* child) const
{
    return child != nullptr && List()->view() != nullptr && child->object() == List()->view() ? 0 : -1;
}

QString AccessibleDropDownList::text(QAccessible::Text t) const
{
    // The name is the label's (QAccessibleWidget gives the accessible name or
    // the buddy's text); the value is the item shown.
    if (t == QAccessible::Value)
        return List()->currentText();
    return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleDropDownList::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = List()->view() != nullptr && List()->view()->isVisible();
    return state;
}

QStringList AccessibleDropDownList::actionNames() const
{
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void AccessibleDropDownList::doAction(const QString& actionName)
{
    if (actionName == showMenuAction() || actionName == pressAction())
    {
        // Opens the list, or closes it when open, as a click on the box does.
        if (List()->view() != nullptr && List()->view()->isVisible())
            List()->hidePopup();
        else
            List()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList AccessibleDropDownList::keyBindingsForAction(const QString& actionName) const
{
    if (actionName == showMenuAction() || actionName == pressAction())
        return {};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
