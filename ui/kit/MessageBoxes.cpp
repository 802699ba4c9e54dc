#include "ui/kit/MessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

namespace
{
// The box's icon is a picture to a screen reader: it is named for the kind of
// message it marks. Qt gives the icon's label this object name.
void SetIcon(QMessageBox& box, QMessageBox::Icon icon, const QString& kind)
{
    box.setIcon(icon);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        label->setAccessibleName(kind);
}

QtMessageBoxes RealBoxes;
MessageBoxes* InstalledBoxes = &RealBoxes;
int ModalLoops = 0;
} // namespace

MessageAnswer QtMessageBoxes::Show(QWidget* owner, const QString& text, MessageButtons buttons)
{
    QMessageBox box(owner);
    // The box blocks its owner's window alone, as an owned box does; another
    // window of the program (the demo's "Simulated device") stays usable.
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box.setWindowTitle(QApplication::applicationName());
    box.setText(text);
    switch (buttons)
    {
    case MessageButtons::Ok:
        SetIcon(box, QMessageBox::Warning, QStringLiteral("Warning"));
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
    case MessageButtons::OkCancelDefaultCancel:
        SetIcon(box, QMessageBox::Question, QStringLiteral("Question"));
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(buttons == MessageButtons::OkCancel ? QMessageBox::Ok : QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        SetIcon(box, QMessageBox::Question, QStringLiteral("Question"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec())
    {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
}

MessageBoxes& CurrentMessageBoxes()
{
    return *InstalledBoxes;
}

MessageBoxes* InstallMessageBoxes(MessageBoxes* boxes)
{
    MessageBoxes* previous = InstalledBoxes;
    InstalledBoxes = boxes ? boxes : &RealBoxes;
    return previous == &RealBoxes ? nullptr : previous;
}

MessageAnswer ShowMessage(QWidget* owner, const QString& text, MessageButtons buttons)
{
    ModalScope modal;
    return CurrentMessageBoxes().Show(owner, text, buttons);
}

ModalScope::ModalScope()
{
    ++ModalLoops;
}

ModalScope::~ModalScope()
{
    --ModalLoops;
}

int OpenModalCount()
{
    return ModalLoops;
}
