#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramLaunch.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

// Where a run's standard input comes from and where its standard output goes.
struct ToolStreams
{
    std::filesystem::path input = "/dev/null"; // opened for reading (a file, or a device such as /dev/zero)
    std::optional<std::string> pipedInput{};   // instead: written into a real pipe whose end is then closed
    int inputFd = -1;                          // instead: this open descriptor (a terminal's, say)
    std::filesystem::path output{};            // empty: a file of the folder, read back into out
    bool outputClosed = false;                 // standard output closed, as `>&-` leaves it
};

// What one run of quorrelctl left behind.
struct ToolResult
{
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content)
{
    std::ofstream(file, std::ios::binary) << content;
}

// A folder of its own for each test, where the tool runs and keeps its files.
class ToolFolder
{
public:
    ToolFolder() : m_path(MakeTestFolder("quorrelctl")) {}
    ~ToolFolder() { std::filesystem::remove_all(m_path); }
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path File(const std::string& name) const { return m_path / name; }

    // Runs the tool in the folder, with no terminal: standard input is
    // empty, standard output and error are captured apart.
    ToolResult Run(const std::vector<std::string>& args) const { return Run(args, ToolStreams{}); }

    // The same with standard output going to the file given (say /dev/full,
    // a real device that refuses every write); out stays empty.
    ToolResult Run(const std::vector<std::string>& args, const std::filesystem::path& out) const
    {
        ToolStreams streams;
        streams.output = out;
        return Run(args, streams);
    }

    // The same with the streams given; out holds standard output only when it
    // went to a file of the folder.
    ToolResult Run(const std::vector<std::string>& args, const ToolStreams& streams) const
    {
        const std::filesystem::path captured = m_path / ".stdout";
        const std::filesystem::path out = streams.output.empty() ? captured : streams.output;
        const std::filesystem::path err = m_path / ".stderr";
        // The whole input is in the pipe before the tool starts: a pipe holds
        // 64 KiB, so the write never waits for a reader.
        int pipeEnds[2] = {-1, -1};
        if (streams.pipedInput)
        {
            EXPECT_LE(streams.pipedInput->size(), 65536u) << "more than a pipe holds";
            EXPECT_EQ(::pipe(pipeEnds), 0);
            EXPECT_EQ(::write(pipeEnds[1], streams.pipedInput->data(), streams.pipedInput->size()),
                      static_cast<ssize_t>(streams.pipedInput->size()));
            ::close(pipeEnds[1]);
        }

        LaunchStreams launch;
        launch.inputFd = streams.pipedInput ? pipeEnds[0] : streams.inputFd;
        launch.inputPath = streams.input;
        launch.outputPath = out;
        launch.errorPath = err;
        launch.outputClosed = streams.outputClosed;
        launch.folder = m_path;
        const pid_t child = LaunchProgram(QUORRELCTL, args, launch);
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
        ToolResult result;
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        if (streams.output.empty())
            result.out = ReadFile(captured);
        result.err = ReadFile(err);
        return result;
    }

private:
    std::filesystem::path m_path;
};

inline std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}
