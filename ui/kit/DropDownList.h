#pragma once

#include <QComboBox>

// A drop-down list whose opened list takes the height its template gives
// the control (the closed box and the list below it), as many whole rows as
// fit there, however many items it holds.
class DropDownList : public QComboBox
{
public:
    DropDownList(int templateHeight, QWidget* parent);

    void showPopup() override;

private:
    int m_templateHeight;
};
