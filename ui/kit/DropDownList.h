#pragma once

#include <QComboBox>

// A drop-down list whose opened list takes the height its template gives
// the control (the closed box and the list below it), as many whole rows as
// fit there, however many items it holds.
//
// Its name for a screen reader is its label (AccessibleDropDownList); the
// item it shows is the row selected in its list, open or closed, which is
// where a reader finds it.
class DropDownList : public QComboBox
{
public:
    DropDownList(int templateHeight, QWidget* parent);

    void showPopup() override;
    void hidePopup() override;

private:
    void SelectCurrentRow();

    int m_templateHeight;
};
