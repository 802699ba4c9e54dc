// quorrelctl as its users run it: the built program against the simulated
// power supply, its memory kept in a file of the test's folder.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/DeviceIdentity.h"
#include "model/ParameterTable.h"
#include "model/SleepTime.h"
#include "model/ValueCodecs.h"
#include "tests/cli/SimulatedTool.h"
#include "tests/cli/ToolRun.h"
#include "tests/support/TextLines.h"
#include "transfer/SettingsTransfer.h"

namespace
{
// Drives the built program through its command line and judges each run by its exit status, its
// two output streams and the bytes left in a simulated memory file. Most tests put factory
// contents into that file, run one or more commands on it, then compare text, JSON or raw bytes.
// The runs are separate processes, so a value set in one and seen in the next must have passed
// through the file. Tables of cases carry the wording and the limits; the longer tests do steps
// whose order matters, such as export, change, import.
constexpr const char* Memory = "memory.bin";
constexpr size_t MemorySize = 1024;
// Byte 0 of the memory file stands for device address 0x3C00, so subtracting that turns a device
// address into an offset in the file.
constexpr size_t ParameterBlockAt = ParameterBlockBase - 0x3C00; // in the memory file

using CliTest = SimulatedTool;

// One run and everything it must produce. The output strings are compared whole, so they include
// the final line break.
struct Case
{
    std::vector<std::string> args;
    // A 2 here does more than set the expected status: the loop then also requires the memory file
    // to be unchanged.
    int status;
    std::string out; // exactly
    // The "*" still demands some message; it only leaves the wording open.
    std::string err; // exactly; "*" for any
};

// Step 2 as the factory memory holds it. It has to stay above Commands: both are built at start-up
// in order of definition, and the table copies this string.
const std::string Step2 =
    "step 2: vout=12.01 vout-t1=off vout-t1-time=00:00:05 vout-t2=off vout-t2-time=00:00:55 aux-t1=off "
    "aux-t1-time=Never aux-t2=off aux-t2-time=Never pws-t1=off pws-t1-time=500 pws-t2=off pws-t2-time=Never "
    "gwt=00:00:30 skip=no next=no repeat=no\n";

// Each case on a fresh factory device.
const Case Commands[] = {
    {{"get", "Voltage 0"}, 0, "12.01\n", ""},
    {{"get", "oFF-DELAY time 1"}, 0, "00:00:30\n", ""},
    {{"get", "Ignition Debounce"}, 0, "50\n", ""}, // unlisted ones can be read
    {{"set", "Delay before PSU startup", "7"}, 0, "7\n", ""},
    {{"output", "aux", "on"}, 0, "aux on\n", ""},
    {{"vout", "12"}, 0, "VOut set to 12.01 V\n", ""},
    {{"vout", "  7.5V", "--save"}, 0, "VOut set to 7.52 V\nVoltage 0 = 7.52 [V]\n", ""},
    {{"step", "up"}, 0, "Regulator steps: 1\n", ""},
    {{"step", "down"}, 0, "Regulator steps: 0\n", ""},
    {{"sleep", "01:00:00"}, 0, "Sleeping for 1440 minutes\n", ""},
    {{"script", "start"}, 0, "Script started\n", ""},
    {{"script", "show", "2"}, 0, Step2, ""},
    {{"defaults", "--yes"}, 0, "Factory defaults loaded\n", ""},
    // Refused: a message, exit status 2, nothing on standard output.
    {{"get", "Voltage 9"}, 2, "", "Unknown parameter: Voltage 9\n"},
    {{"set", "Ignition Debounce", "60"}, 2, "", "Parameter cannot be changed: Ignition Debounce\n"},
    {{"set", "Off-delay TIME 1", "18:00:00"}, 2, "", "Invalid or too big value!\n"},
    {{"set", "Delay before PSU startup", "1e-320"}, 2, "", "Invalid or too big value!\n"}, // not 0
    {{"vout", "4.99"}, 2, "", "Voltage range: 5-25V\n"},
    {{"vout", "25.01", "--save"}, 2, "", "Voltage range: 5-25V\n"},
    {{"sleep", "45:12:16"}, 2, "", std::string(SleepTimeMessage) + "\n"},
    {{"sleep", "1:00:00"}, 2, "", std::string(SleepTimeMessage) + "\n"},
    {{"script", "show", "61"}, 2, "", "Step must be a number from 1 to 60\n"},
    {{"script", "set", "0", "vout=12"}, 2, "", "Step must be a number from 1 to 60\n"},
    {{"script", "set", "1", "vout=25.54"}, 2, "", "Wrong voltage!\n"},
    {{"script", "set", "1", "vout-t2-time=18:00:00"}, 2, "", "Wrong timer: VOutT2!\n"},
    {{"script", "set", "1", "gwt=00:00:00"}, 2, "", "Global Wait Time cannot be 0!\n"},
    {{"script", "set", "1", "next=on"}, 2, "", "next takes yes or no: next=on\n"},
    {{"script", "set", "1", "volts=12"}, 2, "", "*"},
    {{"defaults"}, 2, "", "Not on a terminal: give --yes to load the factory defaults\n"},
    {{"import"}, 2, "", "FILE NOT FOUND (Device <=== File)\nsettings.ini: No such file or directory\n"},
    {{"export", ""}, 2, "", "ERROR (Device ===> File)\nThe settings file name is empty\n"},
    {{"output", "fan", "on"}, 2, "", "*"},
    {{"frobnicate"}, 2, "", "*"},
    {{}, 2, "", "*"},
};
} // namespace

// Runs each row of Commands alone, so rows can be added or moved freely. Several rows sit on a
// limit: sleep reads days:hours:minutes, so 01:00:00 is 1440 minutes, and 45:12:16 is 45*1440 +
// 12*60 + 16 = 65536, one more than the longest sleep accepted. Voltages come back as the device's
// own steps, hence 12 giving 12.01.
TEST_F(CliTest, EachCommandsOutputAndStatus)
{
    const std::string factory = FactoryMemory();
    for (const Case& c : Commands)
    {
        // Rows such as "set" and "vout --save" change the file. Without this rewrite their changes
        // would reach later rows, and the comparison with the factory bytes for refused input
        // would fail.
        WriteFile(folder.File(Memory), factory);
        const ToolResult result = Sim(c.args);
        EXPECT_EQ(result.status, c.status) << Joined(c.args) << "\n" << result.err;
        EXPECT_EQ(result.out, c.out) << Joined(c.args);
        // An exact comparison with "*" would look for a literal asterisk, so the wildcard needs
        // its own branch.
        if (c.err != "*")
        {
            EXPECT_EQ(result.err, c.err) << Joined(c.args);
        }
        else
        {
            EXPECT_FALSE(result.err.empty()) << Joined(c.args);
        }
        if (c.status == 2)
        {
            // An exit status alone would not show a value that was written first and refused
            // afterwards; the bytes do.
            EXPECT_EQ(MemoryBytes(), factory) << "refused input changed the device: " << Joined(c.args);
        }
    }
}

// A step whose flash was erased and never written (all 0xFF) says so; a step
// that merely holds "Never" everywhere does not.
TEST_F(CliTest, AnErasedStepIsShownAsErased)
{
    // Script steps take 16 bytes each from the start of the file, step n at 16 * (n - 1): step 6
    // is bytes 80 to 95, step 7 bytes 96 to 111.
    std::string memory = FactoryMemory();
    std::fill_n(memory.begin() + 5 * 16, 16, '\xFF'); // step 6
    std::fill_n(memory.begin() + 6 * 16, 16, '\xFF'); // step 7 but its flags
    // The flags are the step's first byte. With them at 0 and the other 15 bytes at 0xFF, step 7
    // differs from an erased one in this byte alone, so a check that looked only at the times
    // would be caught.
    memory[6 * 16] = '\x00';
    WriteFile(folder.File(Memory), memory);

    const ToolResult text = Sim({"script", "show", "6"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with("step 6: vout=")) << text.out;
    // An erased flags byte has every bit set, which is why repeat reads yes here.
    EXPECT_TRUE(text.out.ends_with(" repeat=yes (erased)\n")) << text.out;
    const ToolResult json = Sim({"--json", "script", "show", "6"});
    // value() gives false when the key is missing, so a forgotten mark shows as a failed
    // comparison with the document printed, not as an exception.
    EXPECT_EQ(nlohmann::json::parse(json.out).at("steps").at(0).value("erased", false), true) << json.out;

    const ToolResult written = Sim({"script", "show", "7"});
    EXPECT_EQ(written.out.find("(erased)"), std::string::npos) << written.out;
    const ToolResult writtenJson = Sim({"--json", "script", "show", "7"});
    // For a written step the key must be absent altogether; "erased": false would fail here.
    EXPECT_FALSE(nlohmann::json::parse(writtenJson.out).at("steps").at(0).contains("erased"));
}

// Works on one memory file from start to end without resetting it, so each check builds on the
// runs before it.
TEST_F(CliTest, ChangesPersistAcrossRuns)
{
    const std::string factory = FactoryMemory();
    // The writes into the copy below index it without bounds checks, so a file of another size has
    // to stop the test here.
    ASSERT_EQ(factory.size(), MemorySize);

    EXPECT_EQ(Sim({"set", "off-delay time 1", "01:00:00"}).out, "01:00:00\n");
    // The name is spelled in another case than in the set before it: lookup ignores case, and the
    // value comes from the file, as this is a new process.
    EXPECT_EQ(Sim({"get", "Off-delay TIME 1"}).out, "01:00:00\n");
    EXPECT_EQ(Sim({"vout", "19", "--save"}).status, 0);
    EXPECT_EQ(Sim({"get", "Voltage 0"}).out, "19.29\n"); // the lowest step at or above

    // Only the two parameters' bytes moved, big-endian where they are two.
    std::string expected = factory;
    // 01:00:00 is 3600 seconds, or 0x0E10: the high byte 0x0E goes to offset 20 of the parameter
    // block and the low byte 0x10 to offset 21.
    expected[ParameterBlockAt + 20] = '\x0E';
    expected[ParameterBlockAt + 21] = '\x10';
    // The memory holds the output code of a voltage, one byte, not the volts. It is converted to
    // char because the string's elements are chars.
    expected[ParameterBlockAt + 52] = static_cast<char>(VoltsToOutputCode(19.0));
    // Comparing all 1024 bytes also catches a write that strayed outside the two parameters.
    EXPECT_EQ(MemoryBytes(), expected);

    // A step changed in one run reads back in the next; its neighbours keep theirs.
    const ToolResult set = Sim({"script", "set", "2", "vout=13", "aux-t1=on", "aux-t1-time=00:10:00", "next=yes"});
    EXPECT_EQ(set.status, 0) << set.err;
    // Differs from Step2 only in the four fields just set: vout, where 13 becomes the step 13.09,
    // aux-t1, aux-t1-time and next. The rest shows that fields not named keep their values.
    const std::string step2 =
        "step 2: vout=13.09 vout-t1=off vout-t1-time=00:00:05 vout-t2=off vout-t2-time=00:00:55 aux-t1=on "
        "aux-t1-time=00:10:00 aux-t2=off aux-t2-time=Never pws-t1=off pws-t1-time=500 pws-t2=off pws-t2-time=Never "
        "gwt=00:00:30 skip=no next=yes repeat=no\n";
    EXPECT_EQ(set.out, step2);
    EXPECT_EQ(Sim({"script", "show", "2"}).out, step2);
    // The first 16 bytes are step 1, the neighbour below the step that was changed.
    EXPECT_EQ(MemoryBytes().substr(0, 16), factory.substr(0, 16));

    // Skipping a step stores a wait time of 0; giving a wait time un-skips it.
    EXPECT_NE(Sim({"script", "set", "2", "skip=yes"}).out.find("gwt=00:00:00 skip=yes"), std::string::npos);
    // Depends on the run before it, which left the step skipped with a wait time of 0.
    EXPECT_NE(Sim({"script", "set", "2", "gwt=00:00:20"}).out.find("gwt=00:00:20 skip=no"), std::string::npos);
}

TEST_F(CliTest, JsonOutputIsOneDocumentPerResult)
{
    // Called for its effect, the factory contents in the file. Unlike the Commands loop, this test
    // does not restore them between cases, so a new row sees what the rows above it changed.
    FactoryMemory();
    // Pointers count from 0, so /steps/59 is step 60. The type of a value matters as well:
    // parameter values and the state are strings ("3", "07"), while codes and counts are numbers,
    // and JSON "3" does not equal 3. The sleep row is the largest one accepted: 45*1440 + 12*60 +
    // 15 = 65535 minutes.
    const struct
    {
        std::vector<std::string> args;
        std::string pointer; // a value every document of this command has
        nlohmann::json value;
    } cases[] = {
        {{"status"}, "/dcdc_state", "07"},
        {{"status"}, "/voltage_in", 12.93},
        {{"list"}, "/devices/0/manufacturer", DeviceManufacturer},
        {{"params", "--all"}, "/parameters/10/name", "Ignition Debounce"},
        {{"get", "Voltage 1"}, "/value", "13.87"},
        {{"set", "Regulator offset", "3"}, "/value", "3"},
        {{"output", "psw", "on"}, "/on", true},
        {{"vout", "12"}, "/code", 51},
        {{"step", "up"}, "/regulator_steps", 1},
        {{"script", "show", "1"}, "/steps/0/pws_t1_time", "500"},
        {{"script", "show"}, "/steps/59/step", 60},
        {{"sleep", "45:12:15"}, "/sleep_minutes", 65535},
        {{"defaults", "--yes"}, "/factory_defaults_loaded", true},
        {{"export", "saved.ini"}, "/status", ExportSuccessText},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.push_back("--json"); // the global options may follow the command
        const ToolResult result = Sim(args);
        // Stops the test on failure, since parsing the output of a failed run would only throw and
        // hide the message shown here.
        ASSERT_EQ(result.status, 0) << Joined(args) << "\n" << result.err;
        // A single line break means the document is compact and stands on one line, so a reader
        // can take the output line by line.
        ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        const nlohmann::json document = nlohmann::json::parse(result.out);
        EXPECT_EQ(document.at(nlohmann::json::json_pointer(c.pointer)), c.value) << Joined(args);
    }
    // Without --all the list is limited to the listed parameters; Ignition Debounce, which the
    // table finds with --all, is an unlisted one.
    EXPECT_EQ(nlohmann::json::parse(Sim({"--json", "params"}).out).at("parameters").size(),
              ListedParameterSlots().size());
}

TEST_F(CliTest, StatusForLogsTellsTheTimeOfEachReport)
{
    const std::regex isoTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

    // An interval of 0 makes the reports follow each other without a pause, and the count ends the
    // run.
    const ToolResult csv = Sim({"status", "--watch", "0", "--count", "3", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(LastLineEnds(csv.out));
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 4u) << "a header, then a line per report";
    // rfind with position 0 can only match at the start, so this tests for a prefix and leaves
    // later columns free to change.
    EXPECT_EQ(rows[0].rfind("time,title,firmware,mode_name,voltage_in,ignition,voltage_out,", 0), 0u) << rows[0];
    // The number of commas in the header is the measure for each row. This works as long as no
    // field holds a comma itself; a title with one would need a count that understands quoting.
    const auto columns = std::count(rows[0].begin(), rows[0].end(), ',');
    for (size_t row = 1; row < rows.size(); ++row)
    {
        EXPECT_TRUE(std::regex_match(rows[row].substr(0, rows[row].find(',')), isoTime)) << rows[row];
        EXPECT_EQ(std::count(rows[row].begin(), rows[row].end(), ','), columns) << rows[row];
        // The cells in header order: title, firmware, mode name, then input, ignition and output
        // voltage. Starting and ending the fragment with a comma makes it match whole cells only.
        EXPECT_NE(rows[row].find(",QUORREL ver: 4.3 mode: 01 (Automotive),4.3,Automotive,12.93,14.02,12.05,"),
                  std::string::npos)
            << rows[row];
    }
    // One report without --watch: the header and one line.
    EXPECT_EQ(Lines(Sim({"status", "--csv"}).out).size(), 2u);

    const ToolResult json = Sim({"--json", "status", "--watch", "0", "--count", "2"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(LastLineEnds(json.out));
    // Each line is parsed on its own: a JSON watch prints separate documents, not one array, so a
    // log can be read while it grows.
    for (const std::string& line : Lines(json.out))
        EXPECT_TRUE(std::regex_match(nlohmann::json::parse(line).at("time").get<std::string>(), isoTime)) << line;

    const ToolResult both = Sim({"--json", "status", "--csv"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "--csv and --json cannot be given together\n");
}

TEST_F(CliTest, WatchRepeatsTheStatusCountTimes)
{
    const ToolResult result = Sim({"--json", "status", "--watch", "0", "--count", "2"});
    ASSERT_EQ(result.status, 0) << result.err;
    size_t documents = 0;
    size_t start = 0;
    // Steps from one line break to the next. start is moved behind each break found, so after the
    // loop it marks the end of the last complete document.
    for (size_t end = result.out.find('\n'); end != std::string::npos; end = result.out.find('\n', start))
    {
        EXPECT_EQ(nlohmann::json::parse(result.out.substr(start, end - start)).at("mode_name"), "Automotive");
        ++documents;
        start = end + 1;
    }
    EXPECT_EQ(documents, 2u);
    // Equal only if the output ends with a line break; a half-written document after it would
    // leave start short of the size.
    EXPECT_EQ(start, result.out.size());

    const ToolResult text = Sim({"status", "--watch", "0", "--count", "3"});
    size_t titles = 0;
    // The first search wants the whole title line, so a changed title counts as 0 reports; the
    // later ones need only its beginning. Searching from at + 1 keeps the loop from finding the
    // same title again.
    for (size_t at = text.out.find("QUORREL ver: 4.3 mode: 01 (Automotive)\n"); at != std::string::npos;
         at = text.out.find("QUORREL ver:", at + 1))
        ++titles;
    EXPECT_EQ(titles, 3u);
    EXPECT_NE(text.out.find("DCDC State:          07\n"), std::string::npos);
    EXPECT_NE(text.out.find("Regulator steps:     0\n"), std::string::npos);

    EXPECT_EQ(Sim({"status", "--count", "2"}).status, 2) << "--count needs --watch";
    EXPECT_EQ(Sim({"status", "--watch", "-1"}).status, 2);
}

namespace
{
// Longer than any message should repeat, yet within what execv passes on as one argument.
const std::string Long(100000, 'x');
// How a message shows it.
const std::string LongCut = std::string(60, 'x') + "...";
// Leaves room for the fixed wording and one cut argument, yet is far below the 100000 characters
// of Long, so a message that repeats the argument in full cannot pass.
constexpr size_t ShortMessage = 600; // bytes on standard error, at most, where an argument was cut
// The Linux device on which every write fails for lack of space, a dependable way to lose the
// program's output.
constexpr const char* Full = "/dev/full";

// Looser than Case: standard error is searched for a fragment, since parser messages carry more
// text around it, and its length can be bounded instead.
struct ArgumentCase
{
    std::vector<std::string> args;
    int status;
    std::string err;           // a fragment standard error holds; "" for none at all
    size_t errAtMost = 0;      // 0: no bound
    const char* out = nullptr; // where standard output goes; null for a file of the folder
};

// Ends in the system's own text for a full device, so it depends on the language the program runs
// in. Like the strings above, it must be defined before the table that copies it.
const std::string NotWritten = "Could not write the results to standard output: No space left on device\n";

// A cut keeps 60 characters of the argument as it was typed, its prefix included. So "--" leaves
// 58 of the x's and "next=" leaves 55, which is what the substr calls take from LongCut; where the
// value alone is repeated, the whole of LongCut appears. A status of 1 marks results that were
// lost, and 2 wins over it when the input was refused, as nothing was to be written then.
const ArgumentCase Arguments[] = {
    // --watch takes plain decimal seconds from 0 to 86400, and nothing else. A count
    // ends a run that takes a refused value by mistake.
    {{"status", "--count", "2", "--watch", "nan"}, 2, "--watch: Value nan is not a number of seconds from 0 to 86400"},
    {{"status", "--count", "2", "--watch", ""}, 2, "--watch: Value \"\" is not a number of seconds"},
    {{"status", "--count", "2", "--watch", "0x10"}, 2, "--watch: Value 0x10 is not"},
    {{"status", "--count", "2", "--watch", "1e1"}, 2, "--watch: Value 1e1 is not"},
    {{"status", "--count", "2", "--watch", "inf"}, 2, "--watch: Value inf is not"},
    {{"status", "--count", "2", "--watch", "+1"}, 2, "--watch: Value +1 is not"},
    {{"status", "--count", "2", "--watch", " 1"}, 2, "--watch: Value  1 is not"},
    {{"status", "--count", "2", "--watch", "1.2.3"}, 2, "--watch: Value 1.2.3 is not"},
    {{"status", "--count", "2", "--watch", "86400.5"}, 2, "--watch: Value 86400.5 is not"},
    {{"status", "--count", "2", "--watch", "1" + std::string(400, '0')}, 2, "is not a number of seconds", ShortMessage},
    {{"status", "--watch", "0.5", "--count", "1"}, 0, ""},
    {{"status", "--watch", ".25", "--count", "1"}, 0, ""},
    {{"status", "--watch", "86400", "--count", "1"}, 0, ""}, // the one report comes at once
    {{"status", "--watch", "--count", "1"}, 0, ""},
    // --count is a whole number from 1, its bound said in digits one can read.
    {{"status", "--watch", "0", "--count", "0"}, 2, "--count: Value 0 is not a whole number from 1 to 2147483647\n"},
    {{"status", "--watch", "0", "--count", "1.5"}, 2, "--count: Value 1.5 is not a whole number", 200},
    {{"status", "--watch", "0", "--count", "2147483648"}, 2, "--count: Value 2147483648 is not a whole number"},
    // A word the tool does not know is named.
    {{"STATUS"}, 2, "Unknown command: STATUS\n"},
    {{"script", "begin"}, 2, "Unknown command: script begin\n"},
    {{"--verbose"}, 2, "Unknown option: --verbose\n"},
    {{}, 2, "A command is required\n"},
    {{"script"}, 2, "A command is required after script\n"},
    // Over-long arguments are cut wherever a message repeats them, for every kind of option.
    {{Long}, 2, "Unknown command: " + LongCut + "\n", ShortMessage},
    {{"--" + Long}, 2, "Unknown option: --" + LongCut.substr(0, 58), ShortMessage},
    {{"status", "--" + Long}, 2, "not expected: --" + LongCut.substr(0, 58), ShortMessage},
    {{"list", Long}, 2, "not expected: " + LongCut, ShortMessage},
    {{"output", Long, "on"}, 2, "OUTPUT: " + LongCut + " not in", ShortMessage},
    {{"step", Long}, 2, "DIRECTION: " + LongCut, ShortMessage},
    {{"status", "--count", "2", "--watch", Long}, 2, "--watch: Value " + LongCut + " is not", ShortMessage},
    {{"status", "--count", "2", "--watch=" + Long}, 2, "--watch: Value " + LongCut + " is not", ShortMessage},
    {{"status", "--watch", "0", "--count", Long}, 2, "--count: Value " + LongCut + " is not", ShortMessage},
    {{"--json=" + Long, "list"}, 2, "--json = " + LongCut, ShortMessage},
    {{"defaults", "--yes=" + Long}, 2, "--yes = " + LongCut, ShortMessage},
    {{"get", Long}, 2, "Unknown parameter: " + LongCut + "\n", ShortMessage},
    {{"set", Long, "1"}, 2, "Unknown parameter: " + LongCut + "\n", ShortMessage},
    {{"set", "Voltage 1", Long}, 2, "Invalid or too big value!\n", ShortMessage},
    {{"script", "set", "1", Long}, 2, ": " + LongCut + "\n", ShortMessage},
    {{"script", "set", "1", "next=" + Long}, 2, "next takes yes or no: next=" + LongCut.substr(0, 55), ShortMessage},
    {{"script", "show", Long}, 2, "Step must be a number from 1 to 60\n", ShortMessage},
    {{"sleep", Long}, 2, "Invalid or too big time", ShortMessage},
    {{"vout", Long}, 2, "Voltage range: 5-25V\n", ShortMessage},
    {{"--device", Long, "get", "Voltage 0"}, 3, "Device not found\n", ShortMessage},
    // Results that cannot be written fail the run; refused input stays refused.
    {{"get", "Voltage 0"}, 1, NotWritten, 0, Full},
    {{"--json", "status"}, 1, NotWritten, 0, Full},
    {{"status"}, 1, NotWritten, 0, Full},
    {{"list"}, 1, NotWritten, 0, Full},
    {{"script", "show"}, 1, NotWritten, 0, Full},
    {{"status", "--watch", "0", "--count", "1000"}, 1, NotWritten, 0, Full}, // stops at the first report lost
    {{"get", "Voltage 9"}, 2, "Unknown parameter: Voltage 9\n", 0, Full},
    {{"--help"}, 1, "Could not write the results to standard output\n", 0, Full},
};
} // namespace

TEST_F(CliTest, ArgumentsAreCheckedAndMessagesStayShort)
{
    for (const ArgumentCase& c : Arguments)
    {
        std::vector<std::string> args = c.args;
        // Added here because these cases go to the folder's Run directly, which can send standard
        // output elsewhere. The value is joined with "=", as --simulate may also stand alone.
        args.insert(args.begin(), std::string("--simulate=") + Memory);
        const ToolResult result = c.out ? folder.Run(args, c.out) : folder.Run(args);
        // Keeps the failure text of this test readable when the argument has 100000 characters.
        const std::string shown = Joined(c.args).substr(0, 100);
        EXPECT_EQ(result.status, c.status) << shown << "\n" << result.err.substr(0, 300);
        // An empty fragment would be found in any text, so "no message at all" has to be compared
        // exactly.
        if (c.err.empty())
        {
            EXPECT_EQ(result.err, "") << shown;
        }
        else
        {
            EXPECT_NE(result.err.find(c.err), std::string::npos) << shown << "\n" << result.err.substr(0, 300);
        }
        if (c.errAtMost > 0)
        {
            EXPECT_LE(result.err.size(), c.errAtMost) << shown;
        }
        if (c.status == 2)
        {
            EXPECT_EQ(result.out, "") << shown;
        }
    }
}

TEST_F(CliTest, NoDevice)
{
    // Complete argument lists, run without Sim, because each row chooses the real or the simulated
    // bus itself.
    const std::vector<std::string> cases[] = {
        {"--device", "/dev/no-such-hidraw", "status"},           // the real bus
        {"--device", "/dev/no-such-hidraw", "--json", "params"}, // nothing on standard output, even with --json
        {"--simulate", "--device", "sim:99", "get", "Voltage 0"},
    };
    for (const auto& args : cases)
    {
        const ToolResult result = folder.Run(args);
        // Status 3 is kept for a missing device, so a script can tell it from refused input (2)
        // and from a failure (1).
        EXPECT_EQ(result.status, 3) << Joined(args);
        EXPECT_EQ(result.out, "") << Joined(args);
        EXPECT_NE(result.err.find("Device not found\n"), std::string::npos) << Joined(args) << result.err;
    }
}

// An empty path names no device: the run is refused before any is looked for,
// on the real bus and on the simulated one (whose memory file is not made).
TEST_F(CliTest, AnEmptyDevicePathIsRefused)
{
    // The option is tried before and after the command, since global options are accepted in both
    // places and the check must hold for each.
    const std::vector<std::string> cases[] = {
        {"--device", "", "status"},
        {"--simulate=memory.bin", "--device", "", "get", "Voltage 0"},
        {"--simulate=memory.bin", "get", "Voltage 0", "--device", ""},
    };
    for (const auto& args : cases)
    {
        const ToolResult result = folder.Run(args);
        EXPECT_EQ(result.status, 2) << Joined(args);
        EXPECT_EQ(result.out, "") << Joined(args);
        EXPECT_EQ(result.err, "--device: The device path is empty: give one as 'list' shows it, or leave out "
                              "--device for the first power supply found\nRun with --help for more information.\n")
            << Joined(args);
        // The simulated supply keeps its memory in this file, so its absence shows that the run
        // ended before a device was set up.
        EXPECT_FALSE(std::filesystem::exists(folder.File(Memory))) << Joined(args);
    }
}

// Arguments come back in messages with their control characters escaped,
// so that one cannot drive the terminal; other text, UTF-8 included, comes
// back as it is, and the message's own line breaks stay.
TEST_F(CliTest, ControlCharactersInArgumentsAreShownEscaped)
{
    // The hint that follows errors in the command line itself. Errors a command reports about its
    // values, such as an unknown parameter, come without it.
    const std::string more = "\nRun with --help for more information.\n";
    const std::string notFound = "FILE NOT FOUND (Device <=== File)\n";
    // Some literals are split in two because a hex escape takes every hex digit after it: "\x9B2J"
    // would read 9B2 as one number. The last two rows trace the cut at 60 bytes. An escape byte
    // and 59 x's make 60, and the escape grows to four characters only afterwards. With 59 x's
    // before a two-byte letter, the letter would end at byte 61, so it is dropped whole and 59 x's
    // remain.
    const struct
    {
        std::vector<std::string> args;
        std::string err; // exactly
    } cases[] = {
        {{"get", "\x1B]2;x\a"}, "Unknown parameter: \\x1B]2;x\\x07\n"}, // would retitle the window
        {{"\x1B[2J"}, "Unknown command: \\x1B[2J" + more},
        {{"--\x1B=1", "list"}, "The following argument was not expected: --\\x1B=1" + more},
        {{"status", "--watch=\x7F"},
         "--watch: Value \\x7F is not a number of seconds from 0 to 86400 (plain decimal)" + more},
        {{"output",
          "\xC2\x9B"
          "31m",
          "on"},
         "OUTPUT: \\xC2\\x9B31m not in {aux,psw,vout}" + more}, // C1 CSI
        {{"get", "\x9B"
                 "2J"},
         "Unknown parameter: \\x9B2J\n"}, // CSI as a terminal reading Latin-1 takes it
        {{"import", "line\nbreak\t.ini"}, notFound + "line\\x0Abreak\\x09.ini: No such file or directory\n"},
        {{"import", "Einstellungen-\xC3\xBC.ini"},
         notFound + "Einstellungen-\xC3\xBC.ini: No such file or directory\n"},
        // Cut as over-long, then escaped; the cut splits no character.
        {{"get", "\x1B" + Long}, "Unknown parameter: \\x1B" + std::string(59, 'x') + "...\n"},
        {{"get", std::string(59, 'x') + "\xC3\xBC" + Long}, "Unknown parameter: " + LongCut.substr(1) + "\n"},
    };
    for (const auto& c : cases)
    {
        const ToolResult result = Sim(c.args);
        const std::string shown = Joined(c.args).substr(0, 100);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
        // Where char is signed, the bytes of UTF-8 text are negative and would count as below
        // 0x20; the test for b >= 0 lets them through. Line breaks are allowed because the
        // messages contain their own.
        EXPECT_FALSE(std::any_of(result.err.begin(), result.err.end(),
                                 [](char b) { return (b >= 0 && b < 0x20 && b != '\n') || b == 0x7F; }))
            << "a control character got through: " << shown;
    }
}

TEST_F(CliTest, ListShowsTheSimulatedSupply)
{
    char ids[16];
    // Both numbers are padded to four hex digits, as the list prints them; with the colon and the
    // end mark that takes 10 of the 16 bytes.
    std::snprintf(ids, sizeof ids, "%04x:%04x", DeviceVendorId, DeviceProductId);
    const ToolResult result = Sim({"list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("sim:", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(std::string(ids) + "  \"" + DeviceManufacturer + "\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("reports in 24 out 24\n"), std::string::npos) << result.out;
}

// Saves a changed memory, changes it again and expects the import to bring back every byte. The
// file is also checked line by line, so export and import cannot agree on a wrong format.
TEST_F(CliTest, ExportThenImportRestoresTheMemory)
{
    FactoryMemory();
    // This and the next line change one parameter and one script step, so that both kinds of data
    // differ from the factory contents before the export.
    ASSERT_EQ(Sim({"set", "Hard-off TIME 2", "00:07:00"}).status, 0);
    ASSERT_EQ(Sim({"script", "set", "7", "vout=14", "gwt=00:00:10"}).status, 0);
    const std::string saved = MemoryBytes();

    const ToolResult exported = Sim({"export"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, std::string(ExportSuccessText) + "\n");
    // The file holds the memory line by line, behind its six header lines.
    const std::string file = ReadFile(folder.File(SettingsFileName));
    // The address 0x3C00 as the file writes it, low byte first.
    const std::string firstLine = "00 3c";
    size_t at = file.find(firstLine);
    ASSERT_NE(at, std::string::npos);
    // 1024 bytes in pieces of 16 make 64 data lines. Piece 1 is address 0x3C10 and so begins with
    // "10 3c".
    for (size_t piece = 0; piece < MemorySize / 16; ++piece)
    {
        char line[64];
        int length = std::snprintf(line, sizeof line, "%02x %02x", unsigned((0x3C00 + 16 * piece) & 0xFF),
                                   unsigned((0x3C00 + 16 * piece) >> 8));
        for (size_t i = 0; i < 16; ++i)
            length += std::snprintf(line + length, sizeof line - length, " %02x",
                                    static_cast<unsigned char>(saved[16 * piece + i]));
        // A line is 5 characters of address and 16 times 3 of data, 53 in all, followed by the
        // three characters of its ending, hence length + 3.
        ASSERT_EQ(file.compare(at, length + 3, std::string(line) + "\r\r\n"), 0) << "piece " << piece;
        at += length + 3;
    }
    // Nothing may follow the last data line.
    EXPECT_EQ(at, file.size());

    ASSERT_EQ(Sim({"defaults", "--yes"}).status, 0);
    ASSERT_EQ(Sim({"script", "set", "7", "vout=20"}).status, 0);
    // Guards the test itself: were the memory still as saved, an import that did nothing would
    // pass.
    ASSERT_NE(MemoryBytes(), saved);

    const ToolResult imported = Sim({"import", SettingsFileName});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, std::string(ImportSuccessText) + "\n");
    EXPECT_EQ(MemoryBytes(), saved);
}

// Builds each bad file from a good export, so that one defect alone is the reason for the refusal.
TEST_F(CliTest, ABadSettingsFileIsRefusedBeforeTheDeviceIsTouched)
{
    FactoryMemory();
    ASSERT_EQ(Sim({"export", "good.ini"}).status, 0);
    const std::string good = ReadFile(folder.File("good.ini"));
    // The first, second and last data lines, found by their addresses 0x3C00, 0x3C10 and 0x3FF0.
    // Cutting the text at these places removes whole lines.
    const size_t firstData = good.find("00 3c");
    const size_t secondData = good.find("10 3c");
    const size_t lastData = good.find("f0 3f");
    // The positions go into substr below, where a failed search would throw or keep the whole
    // text.
    ASSERT_TRUE(firstData != std::string::npos && secondData != std::string::npos && lastData != std::string::npos);
    std::filesystem::create_directory(folder.File("folder.ini"));

    const struct
    {
        const char* name;
        std::string content; // empty: made above
        const char* problem;
    } cases[] = {
        {"wrong-first-address.ini", good.substr(0, firstData) + good.substr(secondData),
         "wrong-first-address.ini, line 7: the data line for 0x3C00 is expected here, not one for 0x3C10"},
        {"short.ini", good.substr(0, lastData),
         "short.ini ends after the data line for 0x3FE0: the line for 0x3FF0 is missing"},
        {"folder.ini", "", "folder.ini is a directory, not a settings file"},
    };
    // This and the next line make the memory differ from the exported file in a parameter and in
    // step 1. An import that wrote its good lines before meeting the bad one would put old values
    // back, and the comparison would show it.
    ASSERT_EQ(Sim({"set", "Delay before PSU startup", "9"}).status, 0);
    ASSERT_EQ(Sim({"script", "set", "1", "vout=20"}).status, 0);
    const std::string before = MemoryBytes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The directory has no content to write; it was made before the loop.
        if (!c.content.empty())
            WriteFile(folder.File(c.name), c.content);

        const ToolResult result = Sim({"import", c.name});

        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("FILE ERROR (Device <=== File)\n") + c.problem +
                                  "\nNothing was written to the device.\n");
        EXPECT_EQ(MemoryBytes(), before) << "neither the script nor the parameters changed";
    }
}

TEST_F(CliTest, AnExportTargetThatMayNotBeReplacedIsRefused)
{
    FactoryMemory();
    const std::string readOnly = folder.File("read-only.ini");
    WriteFile(readOnly, "kept");
    ::chmod(readOnly.c_str(), 0444);
    const ToolResult result = Sim({"export", "read-only.ini"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "ERROR (Device ===> File)\nread-only.ini is read-only\n");
    // The refusal must come before the file is opened for writing, as that would already have
    // emptied it.
    EXPECT_EQ(ReadFile(readOnly), "kept");

    const ToolResult toStdout = Sim({"export", "/dev/stdout"});
    EXPECT_EQ(toStdout.status, 2);
    // Only a fragment is compared here, as against the exact text for the read-only file.
    EXPECT_NE(toStdout.err.find("/dev/stdout is an open descriptor of a process, not a file"), std::string::npos);
}

TEST_F(CliTest, HelpGoesToStandardOutput)
{
    // Run without --simulate: help has to work with no device of either kind.
    const ToolResult help = folder.Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quorrelctl"), std::string::npos);
    EXPECT_NE(help.out.find("3 no device found"), std::string::npos);
    EXPECT_NE(help.out.find("4 diff only: the device and the settings file differ"), std::string::npos);
    // Help asked behind a subcommand describes that one, and the required step and fields may be
    // left out.
    const ToolResult scriptHelp = folder.Run({"script", "set", "--help"});
    EXPECT_EQ(scriptHelp.status, 0);
    EXPECT_NE(scriptHelp.out.find("FIELD=VALUE"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.File(Memory))) << "help touched no device";
}
