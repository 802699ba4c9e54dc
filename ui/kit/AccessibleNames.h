#pragma once

#include <map>
#include <utility>
#include <vector>

#include <QString>

#include "resources/DialogTemplate.h"

class QLabel;
class QWidget;

// What assistive technology (a screen reader, voice control) says for the
// controls of a template dialog, all from the template's own words: a box or
// a list is named by the static text before it on its row, which becomes its
// label (the labelled-by relation), with the caption of the group it lies in
// before it ("V OUT T1 State"); a button that shows a sign ("<") is named by
// that row's words and what the sign does ("Voltage Out step down"); the
// unit standing beside a control ("[V]") is its description, and follows the
// unit text when the program changes it.
class AccessibleNames
{
public:
    using MadeControl = std::pair<const ControlTemplate*, QWidget*>;

    // made: every control of the dialog with the widget made for it.
    void Apply(const DialogTemplate& dialog, const std::vector<MadeControl>& made);

    // The program wrote new words into a static text; a control it is the
    // unit of is described anew.
    void StaticTextChanged(const QWidget* text);

private:
    std::map<const QWidget*, QWidget*> m_unitTexts; // unit text -> the control it describes
};

// The words a control is named with: a label's text without its colon, with
// the group's caption before it when there is one.
QString AccessibleNameFromLabel(const QString& group, const QString& label);

// A unit as a description: the unit's text, or nothing for a placeholder
// without words ("[---]", shown while no parameter is chosen).
QString AccessibleDescriptionFromUnit(const QString& unit);
