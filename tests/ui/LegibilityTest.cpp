// What a user must be able to read off the window as the real style draws it:
// descriptions to their last line, open lists within the room their template
// gives them, group boxes around their rows, and checked toggles at a glance.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTextCursor>

#include "model/ParameterTable.h"
#include "tests/ui/UiFixture.h"
#include "ui/kit/PictureBox.h"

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
std::string Corners(const QRect& rect)
{
    return "(" + std::to_string(rect.left()) + ", " + std::to_string(rect.top()) + ")-(" +
           std::to_string(rect.right()) + ", " + std::to_string(rect.bottom()) + ")";
}

// How a drop-down list's style sees the list with this text shown, drawn at this width.
QStyleOptionComboBox ListOption(QComboBox& list, const QString& text, int width)
{
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.rect = QRect(0, 0, width, list.height());
    option.editable = list.isEditable();
    option.frame = list.hasFrame();
    option.currentText = text;
    option.subControls = QStyle::SC_All;
    return option;
}

// Where a drop-down list's text lands as the list's style draws it at this
// width: the pixels that differ from the same list drawn without a text.
// Whatever the style cuts off at the edge of its field is missing here.
QRect DrawnText(QComboBox& list, const QString& text, int width)
{
    auto draw = [&](const QString& shown) {
        QImage image(width, list.height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(list.palette().color(QPalette::Window));
        QPainter painter(&image);
        const QStyleOptionComboBox option = ListOption(list, shown, width);
        list.style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, &list);
        list.style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, &list);
        return image;
    };
    const QImage with = draw(text);
    const QImage without = draw(QString());
    QRect drawn;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

// Relative luminance of a colour as seen on screen (sRGB), 0 for black to 1 for white.
double Luminance(const QColor& colour)
{
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// How far apart two colours are to the eye: 1 for the same, 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const double lighter = std::max(Luminance(a), Luminance(b));
    const double darker = std::min(Luminance(a), Luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// The colour most of an area of a picture has.
QColor MostCommonColour(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    return QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

// The contrast of the logo's caption ("V" and the DC sign, in the band below
// the emblem) with the window behind it, as the window shows it: the
// strongest any of its pixels has with the colour around them.
double LogoCaptionContrast(QWidget& window)
{
    // The logo is the window's one picture; it is drawn when first painted.
    QLabel* logo = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (dynamic_cast<PictureBox*>(label) != nullptr)
            logo = label;
    if (!logo)
    {
        ADD_FAILURE() << "no logo";
        return 0;
    }
    const QImage picture = logo->grab().toImage();
    const QRect caption(0, picture.height() * 4 / 5, picture.width(), picture.height() - picture.height() * 4 / 5);
    const QColor background = MostCommonColour(picture, caption);
    double strongest = 1;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x)
            strongest = std::max(strongest, ContrastRatio(picture.pixelColor(x, y), background));
    return strongest;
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

TEST_F(Legibility, TheLogoCaptionFollowsAPaletteChange)
{
    StartAndDrain();
    window->show();
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
    window->setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_GE(LogoCaptionContrast(*window), 3.0);
}

// The window in the common styles of a desktop: each draws its controls in
// its own sizes and colours inside the rectangles the templates give them.
class LegibilityInStyle : public Legibility, public testing::WithParamInterface<const char*>
{
protected:
    QString previousStyle = QApplication::style()->name();

    void SetUp() override
    {
        if (!QStyleFactory::keys().contains(QString::fromLatin1(GetParam()), Qt::CaseInsensitive))
            GTEST_SKIP() << "the style " << GetParam() << " is not installed";
        QApplication::setStyle(QString::fromLatin1(GetParam()));
    }
    void TearDown() override
    {
        window.reset(); // before its style goes
        QApplication::setStyle(previousStyle);
    }

    void SavePicture(QWidget& widget, const char* what)
    {
        const QString name = QString("legibility-%1-%2.png").arg(QString::fromLatin1(GetParam()).toLower(), what);
        EXPECT_TRUE(widget.grab().save(QDir(QUORREL_PICTURE_DIR).filePath(name)));
    }
};

TEST_P(LegibilityInStyle, DropDownListsShowEveryItemWholeAndCoverNoOtherControl)
{
    StartAndDrain();
    struct Case
    {
        int panelButton;
        const char* what;
        std::function<TemplateDialog&()> panel;
    };
    const Case cases[] = {
        {M::SettingsButton, "settings", [this]() -> TemplateDialog& { return *window->SettingsPanelWindow(); }},
        {M::ScriptButton, "script", [this]() -> TemplateDialog& { return *window->ScriptPanelWindow(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShowPanel(c.panelButton);
        TemplateDialog& panel = c.panel();
        SavePicture(*window, c.what);
        const auto lists = panel.findChildren<QComboBox*>(Qt::FindDirectChildrenOnly);
        ASSERT_GE(lists.size(), 1);
        for (QComboBox* list : lists)
        {
            SCOPED_TRACE(list->itemText(list->count() - 1).toStdString());
            // The field the style keeps for the text holds the font's widest
            // item; and each item is drawn there whole, as it would be in a
            // list far wider than its template.
            const QStyleOptionComboBox option = ListOption(*list, list->currentText(), list->width());
            const QRect field =
                list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
            const QFontMetrics metrics(list->font());
            EXPECT_GE(field.height(), metrics.ascent() + metrics.descent()) << "the text's height";
            for (int item = 0; item < list->count(); ++item)
            {
                const QString text = list->itemText(item);
                SCOPED_TRACE(text.toStdString());
                EXPECT_LE(metrics.horizontalAdvance(text), field.width());
                const QRect drawn = DrawnText(*list, text, list->width());
                ASSERT_FALSE(drawn.isEmpty()) << "no text drawn";
                EXPECT_EQ(Corners(drawn), Corners(DrawnText(*list, text, list->width() + 400))) << "cut off";
                EXPECT_TRUE(field.contains(drawn)) << Corners(drawn) << " outside " << Corners(field);
            }

            // The parameter list leaves the Value box below it free, and each
            // ON/OFF list the one of the next phase.
            for (QWidget* other : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            {
                if (other == list || qobject_cast<QGroupBox*>(other) || !other->isVisible())
                    continue;
                QString name = other->metaObject()->className();
                if (auto* label = qobject_cast<QLabel*>(other))
                    name += " \"" + label->text() + "\"";
                EXPECT_FALSE(list->geometry().intersects(other->geometry()))
                    << name.toStdString() << " at y " << other->y() << ", the list from y " << list->y() << " to "
                    << list->geometry().bottom();
            }
        }
    }
}

TEST_P(LegibilityInStyle, TheLogoCaptionStandsOutFromTheWindow)
{
    StartAndDrain();
    window->show();
    SavePicture(*window, "status");
    EXPECT_GE(LogoCaptionContrast(*window), 3.0);
}

INSTANTIATE_TEST_SUITE_P(CommonStyles, LegibilityInStyle, testing::Values("Fusion", "Adwaita-Dark"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
