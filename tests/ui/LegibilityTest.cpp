// What a user must be able to read off the window as the real style draws it:
// descriptions to their last line, open lists within the room their template
// gives them, group boxes around their rows, and checked toggles at a glance.

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "model/ParameterTable.h"
#include "tests/ui/UiFixture.h"

namespace
{
namespace M = MainWindowControl;

const ControlTemplate& TemplateOf(const TemplateDialog& dialog, int id)
{
    const auto& controls = dialog.Template().controls;
    auto found = std::find_if(controls.begin(), controls.end(), [id](const ControlTemplate& c) { return c.id == id; });
    if (found == controls.end())
        throw std::invalid_argument("no control " + std::to_string(id));
    return *found;
}

// How many pixels of a text control's content can never be brought into
// view, whether it shows its text whole or scrolls through it.
int UnreachableTextHeight(QWidget& control)
{
    if (auto* label = qobject_cast<QLabel*>(&control))
        return std::max(0, label->heightForWidth(label->width()) - label->height());
    if (auto* box = qobject_cast<QPlainTextEdit*>(&control))
    {
        QScrollBar* scroll = box->verticalScrollBar();
        scroll->setValue(scroll->minimum());
        QTextCursor cursor(box->document());
        const int aboveTop = std::max(0, -box->cursorRect(cursor).top());
        scroll->setValue(scroll->maximum());
        cursor.movePosition(QTextCursor::End);
        const int belowBottom = std::max(0, box->cursorRect(cursor).bottom() + 1 - box->viewport()->height());
        scroll->setValue(scroll->minimum());
        return aboveTop + belowBottom;
    }
    ADD_FAILURE() << "not a text control: " << control.metaObject()->className();
    return -1;
}

// Mean difference of two pictures of the same size, per colour channel (0-255).
double MeanColourDifference(const QImage& a, const QImage& b, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * area.width() * area.height());
}

// Whether a pixel stands out from the background colour given (a line drawn there).
bool Drawn(const QImage& image, int x, int y, QRgb background)
{
    const QRgb pixel = image.pixel(x, y);
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           30;
}
} // namespace

class Legibility : public WindowFixture
{
protected:
    void ShowPanel(int button)
    {
        window->show();
        Click(button);
        Drain();
    }
};

TEST_F(Legibility, EveryParameterDescriptionCanBeReadToItsLastLine)
{
    StartAndDrain();
    ShowPanel(M::SettingsButton);
    CPanelSettings& panel = *window->SettingsPanelWindow();
    QWidget* description = panel.Control(SettingsPanelControl::DescriptionText);
    ASSERT_NE(description, nullptr);
    QComboBox* list = panel.m_parameterList;
    ASSERT_GT(list->count(), 1);
    for (int entry = 1; entry < list->count(); ++entry)
    {
        list->setCurrentIndex(entry);
        const std::string name = list->itemText(entry).toStdString();
        SCOPED_TRACE(name);
        const ParameterDef& parameter = ParameterAt(list->itemData(entry).toInt() & 0xFF);
        EXPECT_EQ(panel.ItemText(SettingsPanelControl::DescriptionText).toStdString(), parameter.description);
        EXPECT_EQ(UnreachableTextHeight(*description), 0);
    }
}

TEST_F(Legibility, TheLongestDescriptionShowsThatItGoesOnAndOffersItsWholeText)
{
    StartAndDrain();
    ShowPanel(M::SettingsButton);
    CPanelSettings& panel = *window->SettingsPanelWindow();
    panel.m_parameterList->setCurrentIndex(panel.m_parameterList->findText("Configuration flags"));
    QCoreApplication::processEvents();
    auto* description = qobject_cast<QAbstractScrollArea*>(panel.Control(SettingsPanelControl::DescriptionText));
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->verticalScrollBar()->isVisible());
    EXPECT_EQ(description->toolTip(), panel.ItemText(SettingsPanelControl::DescriptionText));
    EXPECT_TRUE(description->toolTip().contains("bit5=Ignition pulse"));
    EXPECT_TRUE(window->grab().save(QDir(QUORREL_PICTURE_DIR).filePath("legibility-description.png")));

    // A description that fits looks like any static text.
    panel.m_parameterList->setCurrentIndex(panel.m_parameterList->findText("Voltage 0"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(description->verticalScrollBar()->isVisible());
    EXPECT_EQ(description->toolTip(), "");
}

TEST_F(Legibility, OpenListsStayWithinTheHeightTheirTemplateGivesThem)
{
    StartAndDrain();
    struct Case
    {
        int panelButton;
        std::function<TemplateDialog&()> panel;
        int list;
    };
    const Case cases[] = {
        {M::SettingsButton, [this]() -> TemplateDialog& { return *window->SettingsPanelWindow(); },
         SettingsPanelControl::ParameterList},
        {M::ScriptButton, [this]() -> TemplateDialog& { return *window->ScriptPanelWindow(); },
         ScriptPanelControl::StepList},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list);
        ShowPanel(c.panelButton);
        TemplateDialog& panel = c.panel();
        QComboBox* list = panel.ListControl(c.list);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), 20);
        const int templateHeight = DialogYToPixels(TemplateOf(panel, c.list).rect.height, panel.BaseUnits());
        const int dropHeight = templateHeight - list->height();

        list->showPopup();
        QWidget* popup = list->view()->window();
        ASSERT_TRUE(popup->isVisible());
        const int rowHeight = list->view()->sizeHintForRow(0);
        ASSERT_GT(rowHeight, 0);
        const int visibleRows = list->view()->viewport()->height() / rowHeight;
        EXPECT_LE(popup->height(), dropHeight) << visibleRows << " rows";
        // Not so small that the list is a keyhole: at most one row less than the room holds.
        EXPECT_GE(visibleRows, dropHeight / rowHeight - 1) << popup->height() << " of " << dropHeight;
        EXPECT_GE(visibleRows, 3);
        const QString picture = QString("legibility-list-%1.png").arg(c.list);
        EXPECT_TRUE(popup->grab().save(QDir(QUORREL_PICTURE_DIR).filePath(picture)));
        list->hidePopup();
    }
}

TEST_F(Legibility, GroupBoxFramesRunAboveAndAroundTheRowsTheyHold)
{
    StartAndDrain();
    ShowPanel(M::ScriptButton);
    CPanelScripts& panel = *window->ScriptPanelWindow();
    const auto boxes = panel.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(boxes.size(), 3);
    for (QGroupBox* box : boxes)
    {
        SCOPED_TRACE(box->title().toStdString());
        const QImage picture = box->grab().toImage();
        // The top line, looked for in a column right of the title; the right
        // line, in the row halfway down the box. The box's own picture holds
        // none of the controls above it, so anything drawn there is its own.
        const int column = picture.width() - 20;
        const QRgb background = picture.pixel(column, 0);
        int top = 1;
        while (top < picture.height() && !Drawn(picture, column, top, background))
            ++top;
        ASSERT_LT(top, picture.height() / 2);
        const int row = (top + picture.height()) / 2;
        int right = picture.width() - 1;
        while (right > 0 && !Drawn(picture, right, row, background))
            --right;
        ASSERT_GT(right, picture.width() / 2);
        const int frameTop = box->y() + top;
        const int frameRight = box->x() + right;

        int inside = 0;
        for (QWidget* control : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        {
            if (control == box || qobject_cast<QGroupBox*>(control) ||
                !box->geometry().contains(control->geometry().center()))
                continue;
            ++inside;
            QString what = control->metaObject()->className();
            if (auto* label = qobject_cast<QLabel*>(control))
                what += " \"" + label->text() + "\"";
            SCOPED_TRACE(what.toStdString());
            EXPECT_GT(control->y(), frameTop + 1);
            EXPECT_LT(control->geometry().right(), frameRight - 1);
        }
        EXPECT_EQ(inside, 10); // two rows of state list, time edit and three labels
    }
}

TEST_F(Legibility, ACheckedToggleStandsOutFromAnUncheckedOne)
{
    StartAndDrain();
    window->show();
    for (int id : {M::VOutOn, M::AuxOutput, M::PowerSwitch, M::StatusButton, M::ScriptButton})
    {
        QAbstractButton* toggle = window->ButtonControl(id);
        ASSERT_NE(toggle, nullptr);
        SCOPED_TRACE(toggle->text().toStdString());
        const bool was = toggle->isChecked();
        toggle->setChecked(false);
        const QImage unchecked = toggle->grab().toImage();
        toggle->setChecked(true);
        const QImage checked = toggle->grab().toImage();
        toggle->setChecked(was);
        ASSERT_EQ(checked.size(), unchecked.size());
        const QRect face = QRect(QPoint(0, 0), checked.size()).adjusted(3, 3, -3, -3);
        EXPECT_GT(MeanColourDifference(checked, unchecked, face), 50.0);
    }
}
