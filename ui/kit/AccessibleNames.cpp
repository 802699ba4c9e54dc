/*
 * Gives the widgets of a template dialog accessible names and descriptions taken from the static
 * texts beside them. Apply finds a control's label and unit in the template, then reads the words
 * from the widgets made for those, so the widgets must exist first. It also records which unit
 * text describes which control, and StaticTextChanged depends on that record. The record holds
 * plain pointers, so the widgets must live as long as it is used.
 */
#include "ui/kit/AccessibleNames.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>

namespace
{
// Buttons that show a sign for a caption, and what the sign does to the
// value their row is about.
struct SignWords
{
    const char* sign;
    const char* words;
};
constexpr SignWords SignButtons[] = {
    {"<", "step down"},
    {">", "step up"},
};

bool HasWords(const QString& text)
{
    // One letter or digit is enough: "[V]" has words, while "[---]", "<" and an empty text have
    // none.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

bool IsNamedByLabel(ControlKind kind)
{
    return kind == ControlKind::Edit || kind == ControlKind::DropDownList || kind == ControlKind::ProgressBar;
}

QString WordsForSign(const std::string& caption)
{
    for (const SignWords& sign : SignButtons)
    {
        if (caption == sign.sign)
            return QString::fromUtf8(sign.words);
    }
    return {};
}

QWidget* WidgetOf(const std::vector<AccessibleNames::MadeControl>& made, const ControlTemplate* control)
{
    const auto found = std::find_if(made.begin(), made.end(), [&](const auto& pair) { return pair.first == control; });
    return found == made.end() ? nullptr : found->second;
}

QString TextOf(const QWidget* widget)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label == nullptr ? QString() : label->text();
}
} // namespace

QString AccessibleNameFromLabel(const QString& group, const QString& label)
{
    // Trimmed again after the colons go, so "State :" with the group "V OUT T1" gives "V OUT T1
    // State". A label of nothing but colons gives an empty name even when there is a group.
    QString words = label.trimmed();
    while (words.endsWith(QLatin1Char(':')))
        words.chop(1);
    words = words.trimmed();
    const QString prefix = group.trimmed();
    if (prefix.isEmpty() || words.isEmpty())
        return words;
    return prefix + QLatin1Char(' ') + words;
}

QString AccessibleDescriptionFromUnit(const QString& unit)
{
    return HasWords(unit) ? unit.trimmed() : QString();
}

void AccessibleNames::Apply(const DialogTemplate& dialog, const std::vector<MadeControl>& made)
{
    for (const auto& [control, widget] : made)
    {
        if (control->id == -1)
            continue;
        const ControlTemplate* label = RowLabelOf(dialog, control->id);
        QWidget* labelWidget = label == nullptr ? nullptr : WidgetOf(made, label);
        const QString labelText = TextOf(labelWidget);
        if (IsNamedByLabel(control->kind) && !labelText.isEmpty())
        {
            // The label leads to the control (its relation), and names it
            // with the part of the dialog it belongs to.
            if (auto* asLabel = qobject_cast<QLabel*>(labelWidget))
                asLabel->setBuddy(widget);
            const QString name =
                AccessibleNameFromLabel(QString::fromStdString(ControlGroup(dialog, control->id)), labelText);
            widget->setAccessibleName(name);
            // The opened list takes the focus while it is open; it is the same list.
            if (auto* list = qobject_cast<QComboBox*>(widget))
                list->view()->setAccessibleName(name);
        }
        else if (qobject_cast<QAbstractButton*>(widget) != nullptr &&
                 !HasWords(QString::fromStdString(control->caption)))
        {
            // A sign missing from the table, or a row without label text, leaves the button's name
            // as it was. The group is left out here, unlike for boxes and lists.
            const QString words = WordsForSign(control->caption);
            if (!words.isEmpty() && !labelText.isEmpty())
                widget->setAccessibleName(AccessibleNameFromLabel({}, labelText) + QLatin1Char(' ') + words);
        }
        const ControlTemplate* unit = IsNamedByLabel(control->kind) ? UnitOf(dialog, control->id) : nullptr;
        if (unit != nullptr)
        {
            if (QWidget* unitWidget = WidgetOf(made, unit))
            {
                // Recorded even when the description comes out empty: a unit that starts as
                // "[---]" must still be found when it later changes to "[V]".
                m_unitTexts[unitWidget] = widget;
                widget->setAccessibleDescription(AccessibleDescriptionFromUnit(TextOf(unitWidget)));
            }
        }
    }
}

void AccessibleNames::StaticTextChanged(const QWidget* text)
{
    const auto found = m_unitTexts.find(text);
    if (found != m_unitTexts.end())
        found->second->setAccessibleDescription(AccessibleDescriptionFromUnit(TextOf(text)));
}
