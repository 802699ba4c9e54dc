// The settings file through standard output and input: `export -` and
// `import -` as `ssh car quorrelctl export - > car.ini` and
// `quorrelctl import - < car.ini` run them, through real pipes, devices and
// terminals.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/StandardStreams.h"
#include "tests/cli/SimulatedTool.h"

namespace
{
// A pseudo-terminal for standard input, with an end of input typed on it:
// a tool that should refuse it without reading reads nothing but that end
// if it reads after all, and never waits.
struct Terminal
{
    int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    int fd = -1; // the terminal's own end

    Terminal()
    {
        if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0)
            return;
        fd = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
        const char endOfInput = '\x04';
        EXPECT_EQ(::write(controller, &endOfInput, 1), 1);
    }
    ~Terminal()
    {
        if (fd >= 0)
            ::close(fd);
        if (controller >= 0)
            ::close(controller);
    }
};
} // namespace

using StandardStreams = SimulatedTool;

TEST_F(StandardStreams, ExportToStandardOutputIsTheFileByteForByte)
{
    FactoryMemory();
    ASSERT_EQ(Sim({"set", "Hard-off TIME 2", "00:07:00"}).status, 0);
    ASSERT_EQ(Sim({"script", "set", "7", "vout=14", "gwt=00:00:10"}).status, 0);
    const std::string file = Exported("saved.ini");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "-"}, {"--json", "export", "-"}})
    {
        SCOPED_TRACE(Joined(args));
        const ToolResult result = Sim(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, file) << "standard output holds the file and nothing else";
        EXPECT_EQ(result.err, "SUCCESS (Device ===> File)\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("-"))) << "no file named -";
}

TEST_F(StandardStreams, ExportToAnOutputThatTakesNothingFails)
{
    const std::string memory = FactoryMemory();
    const struct
    {
        const char* what;
        ToolStreams streams;
        const char* message;
    } cases[] = {
        {"a full disk",
         {.output = "/dev/full"},
         "Could not write the results to standard output: No space left on device\n"},
        // Nothing the tool opens (here the memory file) takes the closed output's place.
        {"a closed output",
         {.outputClosed = true},
         "Could not write the results to standard output: Bad file descriptor\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ToolResult result = Sim({"export", "-"}, c.streams);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message) << "no success is claimed";
        EXPECT_EQ(MemoryBytes(), memory);
    }
}

TEST_F(StandardStreams, ImportFromAPipeImports)
{
    const std::string factory = FactoryMemory();
    ASSERT_EQ(Sim({"set", "Delay before PSU startup", "9"}).status, 0);
    ASSERT_EQ(Sim({"script", "set", "3", "vout=20", "next=yes"}).status, 0);
    const std::string saved = MemoryBytes();
    ASSERT_NE(saved, factory);
    const std::string file = Exported();
    ASSERT_EQ(Sim({"defaults", "--yes"}).status, 0);
    ASSERT_EQ(Sim({"script", "set", "3", "vout=6"}).status, 0);
    ASSERT_NE(MemoryBytes(), saved);

    const ToolResult result = Sim({"import", "-"}, {.pipedInput = file});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "SUCCESS (Device <=== File)\n");
    EXPECT_EQ(MemoryBytes(), saved);
}

// import - and diff - read standard input as import reads a file: the same
// checks and messages, all before the device is looked for.
TEST_F(StandardStreams, StandardInputThatHoldsNoSettingsFileIsRefusedUnsent)
{
    const std::string factory = FactoryMemory();
    const std::string file = Exported();
    std::filesystem::remove(folder.File(Memory));
    Terminal terminal;
    ASSERT_GE(terminal.fd, 0);

    const size_t secondLine = file.find("\n10 3c") + 1;
    const struct
    {
        const char* what;
        ToolStreams streams;
        std::string problem;
    } cases[] = {
        {"nothing", {.input = "/dev/null"}, "standard input holds no data lines: it is not a settings file"},
        {"an endless device",
         {.input = "/dev/zero"},
         "standard input is more than 1048576 bytes long: too long for a settings file"},
        {"a folder", {.input = folder.Path()}, "standard input could not be read: Is a directory"},
        {"a file without its 0x3C00 line",
         {.pipedInput = file.substr(0, file.find("\n00 3c") + 1) + file.substr(secondLine)},
         "standard input, line 7: the data line for 0x3C00 is expected here, not one for 0x3C10"},
        {"a file cut short",
         {.pipedInput = file.substr(0, secondLine)},
         "standard input ends after the data line for 0x3C00: the lines for 0x3C10 to 0x3FF0 are missing"},
        {"a terminal",
         {.inputFd = terminal.fd},
         "standard input is a terminal: give the settings file through a pipe or a redirection"},
    };
    for (const char* command : {"import", "diff"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(command) + " - from " + c.what);
            const ToolResult result = Sim({command, "-"}, c.streams);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      "FILE ERROR (Device <=== File)\n" + c.problem + "\nNothing was written to the device.\n");
            EXPECT_FALSE(DeviceLookedFor());
        }
}

// A standard stream the caller closed stays unusable: a file the tool opens
// afterwards (a device's node, opened for writing) never takes its number,
// where it would receive the results or a settings file meant for standard
// output. Each case runs in a child process of its own, whose streams it closes.
TEST(ClosedStandardStreams, AreNeverTakenByAFileOpenedLater)
{
    ToolFolder folder;
    const std::string node = folder.File("node");
    WriteFile(node, "");
    const std::vector<int> cases[] = {{STDIN_FILENO}, {STDOUT_FILENO}, {STDERR_FILENO}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            for (int fd : closed)
                ::close(fd);
            ReserveClosedStandardStreams();
            const int opened = ::open(node.c_str(), O_RDWR);
            bool unusable = opened > STDERR_FILENO;
            char byte = 'x';
            for (int fd : closed)
                unusable = unusable && (fd == STDIN_FILENO ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1)) == -1 &&
                           errno == EBADF;
            ::_exit(unusable ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "closed: " << closed.size() << " from " << closed[0];
    }
    EXPECT_EQ(ReadFile(node), "") << "nothing meant for a standard stream reached the file";
}
