/*
 * Gives each transfer test a simulated device with a connection, a recorder for what is reported
 * and a folder of its own. The transfer code sees the connection and the recorder through their
 * interfaces, so a test can cut the connection or react to progress in the middle of a transfer.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/device/LinkFixture.h"
#include "transfer/ConnectionSource.h"
#include "transfer/TransferReport.h"

// A connection that a test can take away at any moment.
struct SwitchableSource final : ConnectionSource
{
    HIDQuorrel* connection = nullptr;
    // Returns the current pointer at each call, so a change made during a transfer counts from the
    // next call on.
    HIDQuorrel* Connection() override { return connection; }
};

// Records what a transfer reports; a test may act at a given progress step.
struct RecordedReport final : TransferReport
{
    std::vector<std::string> statuses;
    // -1 means that no progress has been reported yet.
    int progress = -1;
    std::function<void(int)> onProgress;

    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(int steps) override
    {
        progress = steps;
        if (onProgress)
            onProgress(steps);
    }
    std::string Last() const { return statuses.empty() ? std::string() : statuses.back(); }
};

// A folder of its own for each test's files.
struct TempFolder
{
    std::filesystem::path path;
    TempFolder()
    {
        // The process number and the test's name keep runs side by side apart. The name exists
        // only while a test is running, so this can't be created outside one.
        path = std::filesystem::temp_directory_path() / ("quorrel-" + std::to_string(::getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
};

// Binary mode keeps each CR CR LF as it is. A missing file reads as an empty text.
inline std::string ReadAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteAll(const std::string& file, const std::string& content)
{
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the next step.
    std::ofstream(file, std::ios::binary) << content;
}

// The settings memory of the simulated device and a connection to it.
struct TransferFixture : testing::Test
{
    LinkFixture link;
    SwitchableSource source;
    RecordedReport report;
    TempFolder folder;
    // Must stay below folder: members are initialised in the order of their declaration.
    std::string settings = folder.File("settings.ini");

    TransferFixture() { source.connection = link.connection.get(); }
    SimulatedPowerSupply& Supply() { return link.bus.PowerSupply(link.index); }
    std::vector<uint8_t> Memory() { return Supply().ReadMemory(0x3C00, 0x400); }
    // byteAt receives the offset from 0x3C00, not the address.
    void FillMemory(uint8_t (*byteAt)(int))
    {
        std::vector<uint8_t> bytes(0x400);
        for (int i = 0; i < 0x400; ++i)
            bytes[i] = byteAt(i);
        Supply().WriteMemory(0x3C00, bytes);
    }
    std::vector<std::vector<uint8_t>> Written() { return link.bus.WrittenReports(link.index); }
    size_t CountWritten(uint8_t code)
    {
        size_t count = 0;
        for (const auto& report : Written())
            count += !report.empty() && report[0] == code;
        return count;
    }
};
