#pragma once

#include <QPlainTextEdit>

// A static text of several lines that may be longer than its box: it looks
// like a static text while it fits, and otherwise scrolls, with the whole
// text as its tool tip, so that no line is lost below the box's edge.
class StaticTextBox : public QPlainTextEdit
{
public:
    StaticTextBox(const QString& text, bool border, QWidget* parent);

    QString Text() const { return toPlainText(); }
    void SetText(const QString& text);

private:
    void ShowWholeTextWhenCut();
};
