#pragma once

#include <QAccessibleWidget>

class QComboBox;

// What assistive technology finds for a drop-down list: a combo box named by
// its label, whose value is the item it shows. Qt's own interface for a
// combo box on Linux gives the shown item as the name too, so a reader would
// say "ON" for a list of states and never which state it is; this one keeps
// the two apart. Its one child is the opened list, as with Qt's.
class AccessibleDropDownList : public QAccessibleWidget
{
public:
    explicit AccessibleDropDownList(QComboBox* list);

    // The factory for QAccessible::installFactory: this interface for a
    // DropDownList, nothing for any other object.
    static QAccessibleInterface* Create(const QString& className, QObject* object);
    // Installs the factory once; needs the QApplication.
    static void Install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QComboBox* List() const;
};
