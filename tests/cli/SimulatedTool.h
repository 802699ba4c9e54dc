#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/ToolRun.h"

// quorrelctl run against the simulated power supply whose memory lives in
// memory.bin in the test's folder.
struct SimulatedTool : testing::Test
{
    static constexpr const char* Memory = "memory.bin";

    ToolFolder folder;

    ToolResult Sim(std::vector<std::string> args, const ToolStreams& streams = {}) const
    {
        args.insert(args.begin(), std::string("--simulate=") + Memory);
        return folder.Run(args, streams);
    }
    std::string MemoryBytes() const { return ReadFile(folder.File(Memory)); }
    // Whether a run made the device: a run that never looked for it leaves no memory file.
    bool DeviceLookedFor() const { return std::filesystem::exists(folder.File(Memory)); }
    // The factory memory, made by a run that changes nothing.
    std::string FactoryMemory()
    {
        EXPECT_EQ(Sim({"get", "Voltage 0"}).status, 0);
        return MemoryBytes();
    }
    // The settings file an export of the device's memory writes.
    std::string Exported(const std::string& name = "exported.ini")
    {
        const ToolResult result = Sim({"export", name});
        EXPECT_EQ(result.status, 0) << result.err;
        return ReadFile(folder.File(name));
    }
};
