#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestFiles.h"

// A folder of the test's own for the files it hands the daemon.
class TestFolder
{
public:
    TestFolder() : m_path(MakeTestFolder("quorrel-mqtt")) {}
    ~TestFolder() { std::filesystem::remove_all(m_path); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }

    // Writes the file with this mode (not narrowed by the umask) and returns its path.
    std::string Write(const std::string& name, const std::string& content, mode_t mode = 0600) const
    {
        const std::string path = File(name);
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

private:
    std::filesystem::path m_path;
};
