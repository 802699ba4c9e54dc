#include "ui/kit/DropDownList.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "ui/kit/AccessibleDropDownList.h"

DropDownList::DropDownList(int templateHeight, QWidget* parent) : QComboBox(parent), m_templateHeight(templateHeight)
{
    // Named by its label for a screen reader, not by the item it shows.
    static const bool accessible = (AccessibleDropDownList::Install(), true);
    (void)accessible;
    connect(this, &QComboBox::currentIndexChanged, this, [this] { SelectCurrentRow(); });
}

void DropDownList::hidePopup()
{
    QComboBox::hidePopup();
    // A row the pointer or the keys passed over in the opened list, then
    // left unchosen, is not the item shown.
    SelectCurrentRow();
}

void DropDownList::SelectCurrentRow()
{
    // Selected, not made current: the list's current row is what the combo
    // box reports as highlighted.
    QItemSelectionModel* rows = view()->selectionModel();
    if (currentIndex() < 0)
        rows->clearSelection();
    else
        rows->select(model()->index(currentIndex(), modelColumn(), rootModelIndex()),
                     QItemSelectionModel::ClearAndSelect);
}

void DropDownList::showPopup()
{
    // The rows' height is known only once there are rows, so the count is
    // worked out as the list opens.
    QAbstractItemView* rows = view();
    const int rowHeight = rows->sizeHintForRow(0);
    if (rowHeight > 0)
    {
        const QMargins popupFrame = rows->parentWidget()->contentsMargins();
        const QMargins viewFrame = rows->contentsMargins();
        const int room =
            m_templateHeight - height() - popupFrame.top() - popupFrame.bottom() - viewFrame.top() - viewFrame.bottom();
        setMaxVisibleItems(std::max(1, room / rowHeight));
    }
    QComboBox::showPopup();
}
