// quorrelctl diff as installers run it before an import: the built program
// against the simulated power supply, with settings files that differ from
// the device's memory in chosen bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/ValueCodecs.h"
#include "tests/cli/SimulatedTool.h"

namespace
{
using ByteChange = std::pair<uint32_t, uint8_t>; // address, new value

// The settings file's text with the bytes at the addresses changed, written
// into its data lines as an editor would ("c0 3f 4a 40 ...").
std::string WithBytes(std::string text, const std::vector<ByteChange>& changes)
{
    for (const auto& [address, value] : changes)
    {
        const uint32_t lineAddress = address & ~0xFu;
        char start[16];
        std::snprintf(start, sizeof start, "\n%02x %02x", lineAddress & 0xFF, (lineAddress >> 8) & 0xFF);
        const size_t line = text.find(start);
        EXPECT_NE(line, std::string::npos) << "no data line for " << address;
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", value);
        text.replace(line + 1 + 6 + 3 * (address % 16), 2, digits);
    }
    return text;
}

const uint8_t Volts13 = VoltsToOutputCode(13.0); // shown as 13.09

// A file that differs in a parameter, a step field and a byte that neither holds.
const std::vector<ByteChange> OneOfEach = {{0x3C11, Volts13}, {0x3FC3, 9}, {0x3FC8, 0x7E}};

struct DiffCase
{
    const char* what;
    std::vector<ByteChange> changes; // to a file exported from the factory device
    std::string out;                 // exactly
};

// Against the factory memory: step 2 has vout 12.01, no switch on, gwt
// 00:00:30; "Delay before PSU startup" is 5 s, "Off-delay TIME 1" 00:00:30;
// 0x3FC8 belongs to no parameter and holds 0x5A.
const DiffCase DiffCases[] = {
    {"the same file", {}, ""},
    {"a one-byte parameter", {{0x3FC3, 9}}, "parameter Delay before PSU startup: device 5 [s], file 9 [s]\n"},
    {"a two-byte parameter",
     {{0x3FD4, 0x0E}, {0x3FD5, 0x10}},
     "parameter Off-delay TIME 1: device 00:00:30 [hh:mm:ss], file 01:00:00 [hh:mm:ss]\n"},
    {"a step's voltage", {{0x3C11, Volts13}}, "step 2 vout: device 12.01, file 13.09\n"},
    {"a step's switch", {{0x3C10, 0x20}}, "step 2 aux-t1: device off, file on\n"},
    {"a step's wait time of 0, which skips it",
     {{0x3C1E, 0}, {0x3C1F, 0}},
     "step 2 gwt: device 00:00:30, file 00:00:00\nstep 2 skip: device no, file yes\n"},
    {"a byte no parameter holds", {{0x3FC8, 0x7E}}, "byte 0x3FC8: device 0x5A, file 0x7E\n"},
    {"one of each: parameters first, then steps, then bytes", OneOfEach,
     "parameter Delay before PSU startup: device 5 [s], file 9 [s]\n"
     "step 2 vout: device 12.01, file 13.09\n"
     "byte 0x3FC8: device 0x5A, file 0x7E\n"},
};
} // namespace

using Diff = SimulatedTool;

TEST_F(Diff, NamesEachDifferenceWithTheDevicesValueAndTheFiles)
{
    const std::string factory = FactoryMemory();
    const std::string exported = Exported();
    for (const DiffCase& c : DiffCases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = WithBytes(exported, c.changes);
        WriteFile(folder.File("changed.ini"), file);
        const int differs = c.changes.empty() ? 0 : 4;

        const ToolResult named = Sim({"diff", "changed.ini"});
        EXPECT_EQ(named.status, differs) << named.err;
        EXPECT_EQ(named.out, c.out);
        EXPECT_EQ(named.err, "");

        const ToolResult piped = Sim({"diff", "-"}, {.pipedInput = file});
        EXPECT_EQ(piped.status, differs) << piped.err;
        EXPECT_EQ(piped.out, c.out) << "standard input reads as the file does";

        EXPECT_EQ(MemoryBytes(), factory) << "diff changed the device";
    }
}

TEST_F(Diff, JsonIsOneDocumentOfTheSameDifferences)
{
    FactoryMemory();
    const std::string exported = Exported();
    const struct
    {
        const char* what;
        std::vector<ByteChange> changes;
        int status;
        nlohmann::json document;
    } cases[] = {
        {"the same file", {}, 0, {{"same", true}, {"parameters", {}}, {"steps", {}}, {"bytes", {}}}},
        {"one of each",
         OneOfEach,
         4,
         {{"same", false},
          {"parameters",
           {{{"slot", 13}, {"name", "Delay before PSU startup"}, {"unit", "[s]"}, {"device", "5"}, {"file", "9"}}}},
          {"steps", {{{"step", 2}, {"field", "vout"}, {"device", "12.01"}, {"file", "13.09"}}}},
          {"bytes", {{{"address", "0x3FC8"}, {"device", "0x5A"}, {"file", "0x7E"}}}}}},
        {"a step's switch, true for on as 'script show --json' gives it",
         {{0x3C10, 0x20}},
         4,
         {{"same", false},
          {"parameters", {}},
          {"steps", {{{"step", 2}, {"field", "aux-t1"}, {"device", false}, {"file", true}}}},
          {"bytes", {}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(folder.File("changed.ini"), WithBytes(exported, c.changes));
        nlohmann::json expected = c.document;
        for (const char* list : {"parameters", "steps", "bytes"})
            if (expected[list].is_null())
                expected[list] = nlohmann::json::array();

        const ToolResult result = Sim({"diff", "changed.ini", "--json"});

        EXPECT_EQ(result.status, c.status) << result.err;
        ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        EXPECT_EQ(nlohmann::json::parse(result.out), expected);
    }
}

// The file is read as import reads it: the same refusals with the same
// messages, exit status 2, before the device is even looked for.
TEST_F(Diff, RefusesAFileAsImportDoesWithoutLookingForTheDevice)
{
    FactoryMemory();
    const std::string good = Exported();
    std::filesystem::remove(folder.File(Memory));
    std::filesystem::create_directory(folder.File("folder.ini"));
    const size_t firstData = good.find("\n00 3c") + 1;
    const size_t secondData = good.find("\n10 3c") + 1;
    const size_t lastData = good.find("\nf0 3f") + 1;

    const struct
    {
        const char* name;
        std::string content; // empty: made above, or missing
        std::string err;
    } cases[] = {
        {"missing.ini", "", "FILE NOT FOUND (Device <=== File)\nmissing.ini: No such file or directory\n"},
        {"", "", "FILE ERROR (Device <=== File)\nThe settings file name is empty\n"},
        {"folder.ini", "", "FILE ERROR (Device <=== File)\nfolder.ini is a directory, not a settings file\n"},
        {"first-line-lost.ini", good.substr(0, firstData) + good.substr(secondData),
         "FILE ERROR (Device <=== File)\nfirst-line-lost.ini, line 7: the data line for 0x3C00 is expected here, not "
         "one for 0x3C10\n"},
        {"short.ini", good.substr(0, lastData),
         "FILE ERROR (Device <=== File)\nshort.ini ends after the data line for 0x3FE0: the line for 0x3FF0 is "
         "missing\n"},
        {"zz.ini", good.substr(0, secondData + 9) + "zz" + good.substr(secondData + 11),
         "FILE ERROR (Device <=== File)\nzz.ini, line 8: the data line \"zz\" in place of data byte 2 is not a "
         "two-digit hexadecimal number\n"},
        {"bom.ini", "\xEF\xBB\xBF" + good,
         "FILE ERROR (Device <=== File)\nbom.ini, line 1: the file begins with a byte-order mark; save it as plain "
         "text without one\n"},
        {"long.ini", good + std::string(1 << 20, '#'),
         "FILE ERROR (Device <=== File)\nlong.ini is " + std::to_string(good.size() + (1 << 20)) +
             " bytes long: too long for a settings file\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.content.empty())
            WriteFile(folder.File(c.name), c.content);
        const std::string err =
            c.err.starts_with("FILE ERROR") ? c.err + "Nothing was written to the device.\n" : c.err;

        const ToolResult diff = Sim({"diff", c.name});
        EXPECT_EQ(diff.status, 2);
        EXPECT_EQ(diff.out, "");
        EXPECT_EQ(diff.err, err);
        EXPECT_FALSE(DeviceLookedFor());

        const ToolResult import = Sim({"import", c.name});
        EXPECT_EQ(import.status, 2);
        EXPECT_EQ(import.err, diff.err) << "import says the same";
        EXPECT_FALSE(DeviceLookedFor());

        // Refused before the real bus is asked, too: 2 for the file, not 3 for the device.
        const ToolResult noDevice = folder.Run({"--device", "/dev/no-such-hidraw", "diff", c.name});
        EXPECT_EQ(noDevice.status, 2);
        EXPECT_EQ(noDevice.err, err);
    }
}

// "Differs" is an answer only when it got out: a failure of the run or of
// its output is a failure, whatever the file holds.
TEST_F(Diff, FailuresAreNotTakenForAnAnswer)
{
    FactoryMemory();
    WriteFile(folder.File("changed.ini"), WithBytes(Exported(), OneOfEach));
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        ToolStreams streams;
        int status;
        std::string err;
    } cases[] = {
        {"results that cannot be written",
         {"--simulate=memory.bin", "diff", "changed.ini"},
         {.output = "/dev/full"},
         1,
         "Could not write the results to standard output: No space left on device\n"},
        {"JSON that cannot be written",
         {"--simulate=memory.bin", "--json", "diff", "changed.ini"},
         {.output = "/dev/full"},
         1,
         "Could not write the results to standard output: No space left on device\n"},
        {"no device", {"--device", "/dev/no-such-hidraw", "diff", "changed.ini"}, {}, 3, "Device not found\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ToolResult result = folder.Run(c.args, c.streams);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
    }
}
