#pragma once

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "model/ScriptStep.h"

// One field of a script step as the command line names it ('script show',
// 'script set', 'diff'): the control of the script panel it stands for, and
// the bytes of the step that hold it.
struct StepFieldName
{
    const char* name;
    int offset = 0;                              // the first byte of the step that holds the field (see StepField)
    int size = 1;                                // how many bytes from there
    int ScriptStepView::*state = nullptr;        // on | off
    std::string ScriptStepView::*text = nullptr; // as typed into the panel
    bool ScriptStepView::*box = nullptr;         // yes | no

    bool Holds(int byteInStep) const { return byteInStep >= offset && byteInStep < offset + size; }
};

// In the panel's order. Between them they hold every byte of a step.
extern const std::array<StepFieldName, 17> StepFields;

// The field's value in view as the script commands print it: on|off, the
// panel's text, or yes|no.
std::string StepFieldText(const StepFieldName& field, const ScriptStepView& view);
// The same in JSON: true for on and yes, the text as a string.
nlohmann::json StepFieldJson(const StepFieldName& field, const ScriptStepView& view);
// The field's key in a step's JSON object: its name with '_' for '-'.
std::string StepFieldKey(const StepFieldName& field);
