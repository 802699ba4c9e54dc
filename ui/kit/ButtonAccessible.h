#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// What assistive technology (a screen reader, voice or switch control) sees
// of a push button, check box or radio button: the role, state, name and
// place Qt's own gives it, and actions that do what a click does. Qt's own
// "Toggle" only flips the check state, without the clicked signal every
// handler listens to (a panel button was left checked beside another, an
// output box flipped back at the next status report and sent nothing), and
// its "Press" clicks 100 ms later, from a timer. Both click at once here,
// through QAbstractButton::click, the path a mouse or a key takes, so that a
// check state set by the program itself (a status report) still sends
// nothing.
class ButtonAccessible : public QAccessibleWidget
{
public:
    explicit ButtonAccessible(QAbstractButton* button);

    // Every push button, check box and radio button asked about from now on
    // (tool buttons keep Qt's own) gets this interface. Needs the
    // application object, whose own factory it goes before; installing it
    // again changes nothing.
    static void Install();

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QAccessible::Role role() const override;
    QRect rect() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QAbstractButton* Button() const;
};
