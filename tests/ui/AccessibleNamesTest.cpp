// What assistive technology finds for the controls the kit builds from the
// templates, read through QAccessible as a screen reader's bridge reads it.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include "resources/DialogTemplate.h"
#include "resources/ResourceIds.h"
#include "ui/VoltageHistoryWindow.h"
#include "ui/kit/PictureBox.h"
#include "ui/kit/TemplateDialog.h"

namespace
{
namespace M = MainWindowControl;
namespace St = StatusPanelControl;
namespace Se = SettingsPanelControl;
namespace Sc = ScriptPanelControl;

const int AllTemplates[] = {ResourceId::MainWindow,  ResourceId::StatusPanel, ResourceId::SettingsPanel,
                            ResourceId::ScriptPanel, ResourceId::SleepDialog, ResourceId::AboutBox};

// A widget without an interface gives a readable placeholder, so a comparison with an expected
// name fails with that text instead of crashing on a null pointer.
std::string Text(QWidget* widget, QAccessible::Text which)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible == nullptr ? "(no interface)" : accessible->text(which).toStdString();
}

// Punctuation alone doesn't count: a button named "<" or a unit shown as "[---]" has no words. The
// lambda takes unsigned char because std::isalnum is undefined for negative values.
bool HasWords(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The label a reader gives as the control's labelled-by relation, if any.
QLabel* LabelledBy(QWidget* widget)
{
    // The widget must have an accessible interface.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const auto labels = accessible->relations(QAccessible::Label);
    // The first label counts; one that isn't a QLabel gives null, just as no label does.
    return labels.isEmpty() ? nullptr : qobject_cast<QLabel*>(labels.first().first->object());
}

// Why a reader would have nothing to say for a control that takes the focus;
// empty when it has a name.
std::string Fault(QWidget* widget)
{
    const std::string name = Text(widget, QAccessible::Name);
    if (!HasWords(name))
        return "no name with words: \"" + name + "\"";
    // A drop-down list showing "ON" and named "ON" has words, yet doesn't say what it sets. Other
    // widgets are left out of this check, since their name and value may rightly agree.
    if (name == Text(widget, QAccessible::Value) && qobject_cast<QComboBox*>(widget) != nullptr)
        return "named by its current item \"" + name + "\"";
    return {};
}

// PictureBox has no meta-object of its own: findChildren would give every label.
std::vector<PictureBox*> Pictures(QWidget& window)
{
    // The window keeps ownership: the pointers are good only as long as it lives.
    std::vector<PictureBox*> pictures;
    for (QLabel* label : window.findChildren<QLabel*>())
    {
        if (auto* picture = dynamic_cast<PictureBox*>(label))
            pictures.push_back(picture);
    }
    return pictures;
}

// Gathers every fault instead of stopping at the first, so one failed run lists all the controls
// to mend. An empty result means that nothing was found.
std::vector<std::string> UnnamedControls(QWidget& window)
{
    std::vector<std::string> faults;
    for (QWidget* child : window.findChildren<QWidget*>())
    {
        // Static texts and frames that can't take the focus need no name here, and a child that is
        // a window of its own isn't part of this one.
        if (child->focusPolicy() == Qt::NoFocus || child->isWindow())
            continue;
        const std::string fault = Fault(child);
        if (!fault.empty())
            faults.push_back(std::string(child->metaObject()->className()) + ": " + fault);
    }
    // Pictures get a pass of their own, because one that takes no focus was skipped above but
    // still needs a text.
    for (PictureBox* picture : Pictures(window))
    {
        if (!HasWords(Text(picture, QAccessible::Name)))
            faults.push_back("a picture without a text alternative");
    }
    return faults;
}
} // namespace

TEST(AccessibleNames, ControlsAreNamedByTheirLabelsWithTheirGroupAndDescribedByTheirUnits)
{
    // The expected name is the label without its colon, preceded by the group's title where the
    // label alone would be ambiguous: "T1 State:" becomes "V OUT T1 State" in one group and "PWS
    // (Powerswitch) T1 State" in another. The unit goes into the description, so that the name
    // stays free of it.
    struct Case
    {
        int templateId;
        int controlId;
        const char* name;
        const char* description;
        const char* label; // the static text that labels it; null for a button
    };
    const Case cases[] = {
        {ResourceId::MainWindow, M::VoltageEntry, "Voltage", "[V]", "Voltage:"},
        {ResourceId::MainWindow, M::VoltageIn, "Voltage In", "[V]", "Voltage In:"},
        // The box between the step buttons: its label stands before "<".
        {ResourceId::MainWindow, M::VoltageOut, "Voltage Out", "[V]", "Voltage Out:"},
        {ResourceId::MainWindow, M::StepDown, "Voltage Out step down", "", nullptr},
        {ResourceId::MainWindow, M::StepUp, "Voltage Out step up", "", nullptr},
        {ResourceId::MainWindow, M::AuxOutput, "Aux V Out", "", nullptr},
        {ResourceId::StatusPanel, St::WaitTimer, "Wait timer", "", "Wait timer:"},
        {ResourceId::StatusPanel, St::HardOffTimer, "Hard Off timer", "", "Hard Off timer:"},
        {ResourceId::SettingsPanel, Se::ParameterList, "Parameter", "", "Parameter:"},
        // "[---]" stands there until a parameter is chosen: no unit to say.
        {ResourceId::SettingsPanel, Se::ValueEdit, "Value", "", "Value:"},
        {ResourceId::ScriptPanel, Sc::StepList, "Step number", "", "Step number:"},
        {ResourceId::ScriptPanel, Sc::OutputVoltage, "V OUT (Voltage)", "[V]", "V OUT (Voltage):"},
        {ResourceId::ScriptPanel, Sc::VOutT1State, "V OUT T1 State", "", "T1 State:"},
        {ResourceId::ScriptPanel, Sc::VAuxT2State, "V AUX (Auxiliary Out) T2 State", "", "T2 State:"},
        {ResourceId::ScriptPanel, Sc::VAuxT1Time, "V AUX (Auxiliary Out) T1 Time", "[hh:mm:ss]", "T1 Time:"},
        {ResourceId::ScriptPanel, Sc::PwsT2Time, "PWS (Powerswitch) T2 Time", "[ms]", "T2 Time:"},
        {ResourceId::ScriptPanel, Sc::GlobalWaitTime, "Global wait time (GWT)", "[hh:mm:ss]",
         "Global wait time (GWT):"},
        {ResourceId::SleepDialog, SleepDialogControl::SleepTime, "Sleep time", "[dd:hh:mm]", "Sleep time:"},
    };
    for (const Case& c : cases)
    {
        // A bare dialog without the program's own window class: what is checked here comes from
        // the template and the kit, in the state before any value is filled in.
        TemplateDialog dialog(c.templateId, nullptr);
        QWidget* control = dialog.Control(c.controlId);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(Text(control, QAccessible::Name), c.name);
        EXPECT_EQ(Text(control, QAccessible::Description), c.description) << c.name;
        QLabel* label = LabelledBy(control);
        // A button carries its own name, so a label relation on it would mean that a neighbouring
        // text was tied to the wrong control.
        if (c.label == nullptr)
        {
            EXPECT_EQ(label, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(label, nullptr) << c.name << " has no labelled-by relation";
        EXPECT_EQ(label->text().toStdString(), c.label) << c.name;
        // The relation must hold in both directions: the control names its label, and the label's
        // buddy is that control.
        EXPECT_EQ(label->buddy(), control) << c.name;
    }
}

TEST(AccessibleNames, EveryControlThatTakesTheFocusHasAMeaningfulName)
{
    for (int id : AllTemplates)
    {
        TemplateDialog dialog(id, nullptr);
        const std::vector<std::string> faults = UnnamedControls(dialog);
        EXPECT_TRUE(faults.empty()) << "template " << id << ": " << testing::PrintToString(faults);
    }
    // This window has no template id in the list above, so it is checked separately.
    VoltageHistoryWindow history(nullptr);
    EXPECT_EQ(UnnamedControls(history), std::vector<std::string>());
}

// Qt's own interface for a combo box names it by the item it shows; a list of
// states would be read as "ON".
TEST(AccessibleNames, ADropDownListKeepsItsLabelAsNameWhileItsItemIsTheValue)
{
    TemplateDialog script(ResourceId::ScriptPanel, nullptr);
    auto* list = script.ListControl(Sc::PwsT1State);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
    // A reader finds the item shown as the selected row of its list.
    const auto selectedRows = [&] {
        // Read afresh on each call, so the same lambda serves before and after the list is opened.
        std::vector<std::string> rows;
        for (QAccessibleInterface* cell : accessible->child(0)->tableInterface()->selectedCells())
            rows.push_back(cell->text(QAccessible::Name).toStdString());
        return rows;
    };
    for (const char* item : {"ON", "OFF"})
    {
        // The name must stay put while value and selected row follow the item. The loop ends on
        // "OFF", which the last check of this test relies on.
        list->setCurrentText(QString::fromUtf8(item));
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "PWS (Powerswitch) T1 State");
        EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), item);
        EXPECT_EQ(selectedRows(), std::vector<std::string>{item});
    }
    // The opened list is its child, and its action opens and closes it.
    ASSERT_EQ(accessible->childCount(), 1);
    EXPECT_EQ(accessible->child(0)->object(), list->view());
    // child and indexOfChild must agree, since a reader walks the tree in both directions.
    EXPECT_EQ(accessible->indexOfChild(accessible->child(0)), 0);
    // Names and values could be read from a hidden dialog; opening the list needs it on screen.
    script.show();
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // One action serves both ways: this call opens the list, the same call further down closes it.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(list->view()->isVisible());
    EXPECT_TRUE(accessible->state().expanded);
    // A row passed over in the opened list and left unchosen.
    list->view()->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(list->view()->isVisible());
    // The selection is back on the current item, whichever row was highlighted when the list
    // closed; otherwise a reader would announce a choice that wasn't made.
    EXPECT_EQ(selectedRows(), std::vector<std::string>{"OFF"});
}

TEST(AccessibleNames, TheValuesDescriptionFollowsTheUnitTheSettingsPanelShows)
{
    TemplateDialog settings(ResourceId::SettingsPanel, nullptr);
    QWidget* value = settings.Control(Se::ValueEdit);
    // The order matters: "[---]" comes after a real unit, so an empty description shows that the
    // old "[s]" was removed, not merely that none was ever set.
    const std::pair<const char*, const char*> shown[] = {{"[V]", "[V]"}, {"[s]", "[s]"}, {"[---]", ""}};
    for (const auto& [unit, description] : shown)
    {
        // The value box itself isn't touched: changing the neighbouring unit text has to be enough
        // to change its description.
        settings.SetItemText(Se::UnitText, QString::fromUtf8(unit));
        EXPECT_EQ(Text(value, QAccessible::Description), description) << unit;
    }
}

TEST(AccessibleNames, PicturesHaveATextAlternative)
{
    struct Case
    {
        int templateId;
        const char* name;
    };
    const Case cases[] = {
        {ResourceId::MainWindow, "Quorrel logo"},
        {ResourceId::ScriptPanel, "Script timing"},
        {ResourceId::AboutBox, "Quorrel icon"},
    };
    for (const Case& c : cases)
    {
        TemplateDialog dialog(c.templateId, nullptr);
        const std::vector<PictureBox*> pictures = Pictures(dialog);
        // Exactly one picture is expected, which also makes front() below valid.
        ASSERT_EQ(pictures.size(), 1) << c.name;
        EXPECT_EQ(Text(pictures.front(), QAccessible::Name), c.name);
    }
    // The timing picture says in words what each output does in each step.
    TemplateDialog script(ResourceId::ScriptPanel, nullptr);
    // The name says which picture it is; the longer account of the timing is in the description.
    const std::string timing = Text(Pictures(script).at(0), QAccessible::Description);
    // Fragments are searched for instead of the whole text, so the wording between them may
    // change. "STEP1: VOUT T1 ON, T2 OFF" still ties the step, the output and both states
    // together.
    for (const char* words : {"STEP1: VOUT T1 ON, T2 OFF", "VAUX T1 OFF, T2 ON", "STEP2:", "PWS T1 OFF, T2 OFF", "GWT"})
        EXPECT_NE(timing.find(words), std::string::npos) << words << " not in: " << timing;
}
