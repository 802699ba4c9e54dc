/*
 * Ties the command line's names for a script step's fields to members of the panel's view and to
 * the bytes that hold them, so that text output, JSON output and byte lookup work from one table.
 * Each entry sets exactly one of the three member pointers; the value functions test state, then
 * text, and take box as what remains.
 */
#include "cli/StepFields.h"

#include <algorithm>

// Entries may share bytes: the on/off fields, next and repeat all lie in StepFlags, and gwt and
// skip both in GlobalWaitTime, so Holds can be true of several fields for one byte. Entries
// without a size keep the default of 1.
const std::array<StepFieldName, 17> StepFields = {{
    {.name = "vout", .offset = StepField::VOutCode, .text = &ScriptStepView::voltage},
    {.name = "vout-t1", .offset = StepField::StepFlags, .state = &ScriptStepView::vOutT1State},
    {.name = "vout-t1-time", .offset = StepField::VOutT1Time, .size = 2, .text = &ScriptStepView::vOutT1Time},
    {.name = "vout-t2", .offset = StepField::StepFlags, .state = &ScriptStepView::vOutT2State},
    {.name = "vout-t2-time", .offset = StepField::VOutT2Time, .size = 2, .text = &ScriptStepView::vOutT2Time},
    {.name = "aux-t1", .offset = StepField::StepFlags, .state = &ScriptStepView::vAuxT1State},
    {.name = "aux-t1-time", .offset = StepField::VAuxT1Time, .size = 2, .text = &ScriptStepView::vAuxT1Time},
    {.name = "aux-t2", .offset = StepField::StepFlags, .state = &ScriptStepView::vAuxT2State},
    {.name = "aux-t2-time", .offset = StepField::VAuxT2Time, .size = 2, .text = &ScriptStepView::vAuxT2Time},
    {.name = "pws-t1", .offset = StepField::StepFlags, .state = &ScriptStepView::vPwsT1State},
    {.name = "pws-t1-time", .offset = StepField::VPwsT1Time, .size = 2, .text = &ScriptStepView::vPwsT1Time},
    {.name = "pws-t2", .offset = StepField::StepFlags, .state = &ScriptStepView::vPwsT2State},
    {.name = "pws-t2-time", .offset = StepField::VPwsT2Time, .size = 2, .text = &ScriptStepView::vPwsT2Time},
    {.name = "gwt", .offset = StepField::GlobalWaitTime, .size = 2, .text = &ScriptStepView::globalWaitTime},
    // A skipped step is one whose wait time is 0.
    {.name = "skip", .offset = StepField::GlobalWaitTime, .size = 2, .box = &ScriptStepView::skipThisStep},
    {.name = "next", .offset = StepField::StepFlags, .box = &ScriptStepView::playNextStep},
    {.name = "repeat", .offset = StepField::StepFlags, .box = &ScriptStepView::repeatFromFirst},
}};

std::string StepFieldText(const StepFieldName& field, const ScriptStepView& view)
{
    if (field.state)
        return view.*field.state == StateItemOn ? "on" : "off";
    if (field.text)
        return view.*field.text;
    // Relies on box being set wherever state and text are null; a null member pointer must not be
    // dereferenced.
    return view.*field.box ? "yes" : "no";
}

nlohmann::json StepFieldJson(const StepFieldName& field, const ScriptStepView& view)
{
    if (field.state)
        return view.*field.state == StateItemOn;
    if (field.text)
        return view.*field.text;
    return view.*field.box;
}

std::string StepFieldKey(const StepFieldName& field)
{
    std::string key = field.name;
    // For example, "vout-t1-time" becomes "vout_t1_time".
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}
