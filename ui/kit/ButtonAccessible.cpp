/*
 * Answers assistive technology for push buttons, check boxes and radio buttons: what they are
 * called, what state they are in, where they react and what can be done with them. Install
 * registers a factory that makes one such interface for a button. Nothing is cached; each question
 * is answered from the widget as it is at that moment. The role, the offered actions and the
 * performed action share one test for a menu, so they must be changed together.
 */
#include "ui/kit/ButtonAccessible.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace
{
// The classes Qt's own factory gives its button interface to; a tool button
// (a class of its own) keeps Qt's interface, which already clicks.
bool IsButtonClass(const QString& className)
{
    return className == QLatin1String("QPushButton") || className == QLatin1String("QCheckBox") ||
           className == QLatin1String("QRadioButton") || className == QLatin1String("QAbstractButton");
}

QAccessibleInterface* MakeButtonAccessible(const QString& className, QObject* object)
{
    // Qt asks with the object's own class name first and then with those of its base classes. Null
    // passes the question on, so a class derived from QPushButton is still caught when its base is
    // asked for.
    if (!IsButtonClass(className))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new ButtonAccessible(button) : nullptr;
}

// A caption as read aloud: "&&" stands for "&", and a single "&" only marks
// the next letter as the mnemonic.
QString WithoutMnemonicMarks(const QString& caption)
{
    QString read;
    read.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i)
    {
        if (caption[i] == QLatin1Char('&'))
        {
            // Skips the mark and takes the next character as it is: "&Save" reads "Save" and "A &&
            // B" reads "A & B". A lone mark at the very end is dropped, and the check keeps the
            // index inside the text.
            if (++i == caption.size())
                break;
        }
        read += caption[i];
    }
    return read;
}

QPushButton* MenuButton(QAbstractButton* button)
{
    auto* push = qobject_cast<QPushButton*>(button);
    return push != nullptr && push->menu() != nullptr ? push : nullptr;
}
} // namespace

ButtonAccessible::ButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button)
{
    // The signal is chosen once, from whether the button is checkable when the interface is made.
    addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
}

void ButtonAccessible::Install()
{
    // The factory installed last is asked first, so this one must follow
    // the application's.
    Q_ASSERT(QCoreApplication::instance() != nullptr);
    QAccessible::installFactory(MakeButtonAccessible);
}

QAbstractButton* ButtonAccessible::Button() const
{
    // The cast needs no check because the constructor accepts nothing but a QAbstractButton.
    return static_cast<QAbstractButton*>(widget());
}

QString ButtonAccessible::text(QAccessible::Text kind) const
{
    QString text;
    if (kind == QAccessible::Name)
    {
        // A name set on the widget wins over the caption, so a "<" button can be read as "Voltage
        // Out step down". If both are empty, the base class answers at the end.
        text = widget()->accessibleName();
        if (text.isEmpty())
            text = WithoutMnemonicMarks(Button()->text());
    }
    else if (kind == QAccessible::Accelerator)
    {
        auto* push = qobject_cast<QPushButton*>(Button());
        if (push != nullptr && push->isDefault())
            text = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
        else
            text = QKeySequence::mnemonic(Button()->text()).toString(QKeySequence::NativeText);
    }
    return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
}

QAccessible::State ButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    QAbstractButton* button = Button();
    state.checkable = button->isCheckable();
    state.checked = button->isChecked();
    // isChecked has only two values, so the third state of a check box has to come from
    // checkState.
    if (auto* box = qobject_cast<QCheckBox*>(button))
        state.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
    state.pressed = button->isDown();
    if (auto* push = qobject_cast<QPushButton*>(button))
    {
        state.defaultButton = push->isDefault();
        state.hasPopup = push->menu() != nullptr;
    }
    return state;
}

QAccessible::Role ButtonAccessible::role() const
{
    QAbstractButton* button = Button();
    // The menu is tested before the check state, so a checkable button with a menu is reported as
    // a menu button; actionNames keeps the same order.
    if (MenuButton(button))
        return QAccessible::ButtonMenu;
    if (button->isCheckable())
        return button->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    return QAccessible::Button;
}

QRect ButtonAccessible::rect() const
{
    QAbstractButton* button = Button();
    if (!button->isVisible())
        return {};
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    if (!radio && qobject_cast<QCheckBox*>(button) == nullptr)
        return QAccessibleWidget::rect();
    // A box or a round button reacts to its mark and its caption only.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // initFrom fills in only what all widgets share; the check state, like the caption and icon
    // above, has to be added by hand for the style to measure the right thing.
    option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const QStyle::SubElement clickable = radio ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect;
    // The style answers in the button's own coordinates, while accessibility rectangles are in
    // screen coordinates.
    return button->style()->subElementRect(clickable, &option, button).translated(button->mapToGlobal(QPoint(0, 0)));
}

QStringList ButtonAccessible::actionNames() const
{
    QStringList names;
    // A disabled button offers none of its own actions, which matches doAction refusing to act on
    // one.
    if (widget()->isEnabled())
    {
        if (MenuButton(Button()))
            names << showMenuAction();
        else if (Button()->isCheckable())
            names << toggleAction();
        else
            names << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void ButtonAccessible::doAction(const QString& actionName)
{
    QAbstractButton* button = Button();
    if (!button->isEnabled())
        return;
    if (actionName == pressAction() || actionName == showMenuAction())
    {
        // Press and show-menu are treated alike: either one opens the menu if there is one and
        // clicks otherwise. showMenu returns only once the menu has closed.
        if (QPushButton* menuButton = MenuButton(button))
            menuButton->showMenu();
        else
            button->click();
    }
    else if (actionName == toggleAction())
    {
        // A button without a check state has none to toggle.
        if (button->isCheckable())
            button->click();
    }
    else
    {
        QAccessibleWidget::doAction(actionName);
    }
}

QStringList ButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    // Only the press action reports the shortcut, so a checkable button's toggle action gets an
    // empty list.
    if (actionName == pressAction())
        return {Button()->shortcut().toString()};
    return {};
}
