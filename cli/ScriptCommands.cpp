/*
 * Shows and edits the steps of the device's script and starts or stops it. Steps are read and
 * written in blocks of several, so both showing and setting go through ReadStepBlock and decode a
 * step into a ScriptStepView. SetStep parses the assignments, tries them on a made-up step, and
 * only then asks for the session, applies them to the real step, writes the block and shows what
 * came back. Users count steps from 1, the code indexes them from 0.
 */
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/StepFields.h"
#include "device/QuorrelProtocol.h"
#include "model/ScriptStep.h"

namespace
{
struct FieldAssignment
{
    const StepFieldName* field;
    std::string value;
};

struct ScriptOptions
{
    std::string which = "all";
    std::string step;
    std::vector<std::string> assignments;
};

std::string AllFieldNames()
{
    std::string names;
    for (const StepFieldName& field : StepFields)
        names += (names.empty() ? "" : ", ") + std::string(field.name);
    return names;
}

// The whole text must be a number in range: "7x" stops before the end, an empty text and an
// overflowing number give an error, and "+7" or " 7" is refused, as from_chars skips neither plus
// sign nor space. "07" passes as 7.
int StepNumber(const std::string& text)
{
    int step = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), step);
    if (error != std::errc() || end != text.data() + text.size() || step < 1 || step > ScriptStepCount)
        Fail(ExitStatus::Refused, StepNumberText);
    return step;
}

// FIELD=VALUE, with the value's form checked for the switches and boxes.
std::vector<FieldAssignment> ParseAssignments(const std::vector<std::string>& texts)
{
    std::vector<FieldAssignment> assignments;
    for (const std::string& text : texts)
    {
        // Split at the first '=', so a value may contain more of them. Without one, name becomes
        // the whole text, and the check below must come before the value is cut: npos + 1 wraps to
        // 0 and would take the whole text as the value.
        const size_t equals = text.find('=');
        const std::string name = text.substr(0, equals);
        const auto field = std::find_if(std::begin(StepFields), std::end(StepFields),
                                        [&](const StepFieldName& f) { return name == f.name; });
        if (equals == std::string::npos || field == std::end(StepFields))
            Fail(ExitStatus::Refused, "Expected FIELD=VALUE with FIELD one of " + AllFieldNames() + ": " + text);
        const std::string value = text.substr(equals + 1);
        // Text fields such as times and voltages pass here with any value; EncodeScriptStep judges
        // them later.
        if (field->state && value != "on" && value != "off")
            Fail(ExitStatus::Refused, name + " takes on or off: " + text);
        if (field->box && value != "yes" && value != "no")
            Fail(ExitStatus::Refused, name + " takes yes or no: " + text);
        assignments.push_back({&*field, value});
    }
    return assignments;
}

// Writes through the member pointer the field carries: state, else text, else box. Fields not
// named stay untouched, and of two assignments to one field the later wins.
void Apply(ScriptStepView& view, const std::vector<FieldAssignment>& assignments)
{
    bool skipGiven = false;
    bool gwtGiven = false;
    for (const FieldAssignment& assignment : assignments)
    {
        const StepFieldName& field = *assignment.field;
        if (field.state)
            view.*field.state = assignment.value == "on" ? StateItemOn : StateItemOff;
        else if (field.text)
            view.*field.text = assignment.value;
        else
            view.*field.box = assignment.value == "yes";
        // Only noted here and decided after the loop, so that the order typed does not matter:
        // gwt=00:00:10 alone clears skip, gwt=00:00:10 with skip=yes keeps the step skipped,
        // whichever comes first.
        skipGiven = skipGiven || field.box == &ScriptStepView::skipThisStep;
        gwtGiven = gwtGiven || field.text == &ScriptStepView::globalWaitTime;
    }
    // A skipped step is one whose wait time is 0: giving the step a wait
    // time un-skips it, unless skip is named as well.
    if (gwtGiven && !skipGiven)
        view.skipThisStep = false;
}

// The fields given, checked on their own against an otherwise valid step, so
// that a refused value is known before anything is sent.
void CheckAssignments(const std::vector<FieldAssignment>& assignments)
{
    ScriptStepView view;
    // Fields not given need values that encode, or their refusal would be blamed on the user's
    // input.
    view.voltage = "12.00";
    view.vOutT1Time = view.vOutT2Time = view.vAuxT1Time = view.vAuxT2Time = "00:00:01";
    view.vPwsT1Time = view.vPwsT2Time = "0";
    view.globalWaitTime = "00:00:01";
    Apply(view, assignments);
    ScriptBlock scratch{};
    const ScriptEncodeResult result = EncodeScriptStep(view, scratch, 0);
    if (!result.Ok())
        Fail(ExitStatus::Refused, result.message);
}

// index is the step's index in the whole script, not in the block: index 5 (step 6) reads the
// block of steps 5 to 8. The copy relies on both block types having the same size.
ScriptBlock ReadStepBlock(DeviceSession& session, int index)
{
    const MemoryBlock block = session.ReadMemoryBlock(ScriptBlockAddress(index));
    ScriptBlock steps;
    std::copy(block.begin(), block.end(), steps.begin());
    return steps;
}

// An erased step is shown with its fields as decoded, then "(erased)"; in
// JSON with "erased": true.
void ShowStep(ResultOutput& out, int index, const ScriptBlock& block, nlohmann::json* list)
{
    const ScriptStepView view = DecodeScriptStep(block, index);
    const bool erased = IsErasedStep(block, index);
    // With a list the step is appended rather than printed, so that the caller can send all steps
    // as one document.
    if (list != nullptr)
    {
        nlohmann::json step = {{"step", index + 1}};
        for (const StepFieldName& field : StepFields)
            step[StepFieldKey(field)] = StepFieldJson(field, view);
        if (erased)
            step["erased"] = true;
        list->push_back(step);
        return;
    }
    std::string line = "step " + std::to_string(index + 1) + ":";
    for (const StepFieldName& field : StepFields)
        line += std::string(" ") + field.name + "=" + StepFieldText(field, view);
    if (erased)
        line += " (erased)";
    out.Line(line);
}

void ShowSteps(CommandContext& context, const std::string& which)
{
    int first = 0;
    int last = ScriptStepCount - 1;
    // The step number is checked before the session is asked for. "6" gives first and last the
    // value 5, so the loop runs once.
    if (which != "all")
        first = last = StepNumber(which) - 1;
    DeviceSession& session = context.Session();
    ResultOutput& out = context.Out();
    nlohmann::json list = nlohmann::json::array();
    std::optional<ScriptBlock> block;
    for (int index = first; index <= last; ++index)
    {
        // A block is read on entry and at each block start. With four steps to a block, all 60
        // steps take 15 reads; step 6 alone starts mid-block at index 5 and is read because
        // nothing is held yet.
        if (!block || index % ScriptStepsPerBlock == 0)
            block = ReadStepBlock(session, index);
        ShowStep(out, index, *block, out.Json() ? &list : nullptr);
    }
    if (out.Json())
        out.Document({{"steps", list}});
}

void SetStep(CommandContext& context, const std::string& stepText, const std::vector<std::string>& texts)
{
    const int step = StepNumber(stepText);
    const std::vector<FieldAssignment> assignments = ParseAssignments(texts);
    CheckAssignments(assignments);

    const int index = step - 1;
    DeviceSession& session = context.Session(MemoryUse::Changes);
    // The changed step is encoded back into the block just read, so the neighbouring steps are
    // written as they were.
    ScriptBlock block = ReadStepBlock(session, index);
    ScriptStepView view = DecodeScriptStep(block, index);
    Apply(view, assignments);
    // A field left as it was may hold what the panel refuses too (a time
    // beyond 17:59:59, a voltage code outside 5-25.53 V).
    const ScriptEncodeResult result = EncodeScriptStep(view, block, index);
    if (!result.Ok())
        Fail(ExitStatus::Refused, result.message);
    MemoryBlock bytes;
    std::copy(block.begin(), block.end(), bytes.begin());
    // Erased, then written: a run cut short between the two would leave four steps blank.
    context.HoldSignals(WriteFinishingText);
    // The step shown is decoded from what the write returns, not from the bytes sent.
    const MemoryBlock written = session.WriteMemoryBlock(ScriptBlockAddress(index), bytes);
    ScriptBlock stored;
    std::copy(written.begin(), written.end(), stored.begin());
    ResultOutput& out = context.Out();
    nlohmann::json list = nlohmann::json::array();
    ShowStep(out, index, stored, out.Json() ? &list : nullptr);
    if (out.Json())
        out.Document({{"steps", list}});
}

void RunScript(CommandContext& context, bool start)
{
    // A failed control command ends the run here, before success is printed.
    context.Session().Control(start ? CtlScriptStart : CtlScriptStop);
    if (context.Out().Json())
        context.Out().Document({{"script", start ? "started" : "stopped"}});
    else
        context.Out().Line(start ? "Script started" : "Script stopped");
}
} // namespace

void AddScriptCommands(CLI::App& app, CommandRegistry& registry)
{
    auto options = std::make_shared<ScriptOptions>();
    CLI::App* script =
        app.add_subcommand("script", "The device's script: show and change its steps, start and stop it");
    // `script` alone has no action of its own, so the parser insists on one of the four
    // subcommands below.
    script->require_subcommand(1);

    CLI::App* show = script->add_subcommand(
        "show", "Steps as the script panel shows them (FIELD=VALUE, as 'script set' takes them)");
    show->add_option("STEP", options->which, "1 to 60, or all (the default)");
    registry.Add(show, [options](CommandContext& context) { ShowSteps(context, options->which); });

    CLI::App* set = script->add_subcommand(
        "set", "Change fields of one step (its block of four steps is read, changed and written); unnamed fields keep "
               "their value");
    set->add_option("STEP", options->step, "1 to 60")->required();
    set->add_option("FIELD=VALUE", options->assignments,
                    "vout=VOLTS; vout-t1, vout-t2, aux-t1, aux-t2, pws-t1, pws-t2 = on|off; vout-t1-time, "
                    "vout-t2-time, aux-t1-time, aux-t2-time, gwt = hh:mm:ss|Never; pws-t1-time, pws-t2-time = "
                    "milliseconds|Never; skip, next, repeat = yes|no")
        ->required();
    registry.Add(set, [options](CommandContext& context) { SetStep(context, options->step, options->assignments); });

    CLI::App* start = script->add_subcommand("start", "Start the script");
    registry.Add(start, [](CommandContext& context) { RunScript(context, true); });
    CLI::App* stop = script->add_subcommand("stop", "Stop the script");
    registry.Add(stop, [](CommandContext& context) { RunScript(context, false); });
}
