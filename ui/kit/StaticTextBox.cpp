#include "ui/kit/StaticTextBox.h"

#include <QScrollBar>

StaticTextBox::StaticTextBox(const QString& text, bool border, QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A static text is no stop for the Tab key; the wheel and the scroll bar still scroll it.
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(border ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The window's background and text colours, as a static text has them.
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Text, colours.color(group, QPalette::WindowText));
    setPalette(colours);
    document()->setDocumentMargin(1);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { ShowWholeTextWhenCut(); });
    SetText(text);
}

void StaticTextBox::SetText(const QString& text)
{
    setPlainText(text);
    ShowWholeTextWhenCut();
}

void StaticTextBox::ShowWholeTextWhenCut()
{
    setToolTip(verticalScrollBar()->maximum() > 0 ? toPlainText() : QString());
}
