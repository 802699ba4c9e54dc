// A signal that would end quorrelctl while it rewrites the device's memory
// (an import, a block erased and written again): the work is finished first,
// and the run then ends by that signal.
// The signals come from inside the run, at a wait for the device's answer
// while the memory is being written, so they always land there.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/Messages.h"
#include "support/Clock.h"
#include "tests/cli/ToolRun.h"

namespace fs = std::filesystem;

namespace
{
struct Interruption
{
    const char* name;
    std::vector<std::string> command; // run on the simulated memory file
    int signal;
    int times; // sent at as many waits, one after another
    const char* notice;
};

const std::vector<std::string> Import = {"import", "settings.ini"};

const Interruption Interruptions[] = {
    {"ImportInt", Import, SIGINT, 1, ImportFinishingText},
    {"ImportIntTwice", Import, SIGINT, 2, ImportFinishingText},
    {"ImportTerm", Import, SIGTERM, 1, ImportFinishingText},
    {"ImportHup", Import, SIGHUP, 1, ImportFinishingText},
    {"ImportPipe", Import, SIGPIPE, 1, ImportFinishingText},
    {"SetInt", {"set", "ON Pulse delay", "77"}, SIGINT, 1, WriteFinishingText},
    {"ScriptSetTerm", {"script", "set", "3", "vout=14"}, SIGTERM, 1, WriteFinishingText},
    {"VoutSaveHup", {"vout", "13.5", "--save"}, SIGHUP, 1, WriteFinishingText},
};

void PrintTo(const Interruption& row, std::ostream* out)
{
    *out << row.name;
}

// The real clock, for a link to the simulated device that answers at once,
// with a look at every wait for an answer: the moment to send a signal.
class ClockWithWaitHook final : public Clock
{
public:
    explicit ClockWithWaitHook(std::function<void()> atWait) : m_atWait(std::move(atWait)) {}
    void SleepMs(uint32_t ms) override
    {
        m_atWait();
        m_real.SleepMs(ms);
    }
    bool WaitFor(WaitSignal& signal, const std::function<bool()>& done, uint32_t boundMs, uint32_t pollMs) override
    {
        m_atWait();
        return m_real.WaitFor(signal, done, boundMs, pollMs);
    }
    uint64_t NowMs() const override { return m_real.NowMs(); }

private:
    std::function<void()> m_atWait;
    SystemClock m_real;
};

// True while the run holds the signal back: its disposition is no longer the default.
bool Held(int signal)
{
    struct sigaction current = {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
}

// Runs quorrelctl with the simulated memory file memory.bin in a child
// process, in the folder, its standard output and error going to the files
// "out" and "err" there: `prepare` runs first, `atWait` at every wait of the
// run. Returns the child's wait status; a run that ends while `finished`
// says false exits with 99.
int RunInChild(const ToolFolder& folder, const std::vector<std::string>& command, const std::function<void()>& prepare,
               const std::function<void()>& atWait, const std::function<bool()>& finished)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int out = ::open(folder.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(folder.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            ::chdir(folder.Path().c_str()) != 0)
            ::_exit(100);
        prepare();
        ClockWithWaitHook clock(atWait);
        std::vector<std::string> args = {"quorrelctl", "--simulate=memory.bin"};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int status = RunCommandLine(static_cast<int>(args.size()), argv.data(), clock);
        ::_exit(finished() ? status : 99);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return status;
}

class InterruptedWriteTest : public testing::TestWithParam<Interruption>
{
protected:
    ToolFolder folder;
};

TEST_P(InterruptedWriteTest, IsFinishedFirstAndTheRunEndsByTheSignal)
{
    const Interruption& row = GetParam();
    // Settings that differ from the factory's, so that a half-done import shows.
    ASSERT_EQ(folder.Run({"--simulate=source.bin", "set", "Delay before PSU startup", "42"}).status, 0);
    ASSERT_EQ(folder.Run({"--simulate=source.bin", "script", "set", "60", "vout=13"}).status, 0);
    ASSERT_EQ(folder.Run({"--simulate=source.bin", "export", "settings.ini"}).status, 0);
    // What the command does when nothing interrupts it.
    std::vector<std::string> reference = row.command;
    reference.insert(reference.begin(), "--simulate=reference.bin");
    const ToolResult undisturbed = folder.Run(reference);
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.err;

    int sent = 0;
    const int status = RunInChild(
        folder, row.command, [&] { ::signal(row.signal, SIG_DFL); },
        [&] {
            if (sent < row.times && Held(row.signal))
            {
                ++sent;
                ::raise(row.signal);
            }
        },
        [&] { return sent == row.times; });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal)
        << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "ended by another signal");
    EXPECT_EQ(ReadFile(folder.File("out")), undisturbed.out);
    EXPECT_EQ(ReadFile(folder.File("err")), "\n" + std::string(row.notice) + "\n");
    const std::string memory = ReadFile(folder.File("memory.bin"));
    EXPECT_TRUE(memory == ReadFile(folder.File("reference.bin"))) << "the memory differs from an undisturbed run's";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWriteTest, testing::ValuesIn(Interruptions),
                         [](const testing::TestParamInfo<Interruption>& info) { return info.param.name; });

TEST(InterruptedWrite, IgnoredSignalsStayIgnored)
{
    ToolFolder folder;
    ASSERT_EQ(folder.Run({"--simulate=source.bin", "set", "Delay before PSU startup", "42"}).status, 0);
    ASSERT_EQ(folder.Run({"--simulate=source.bin", "export", "settings.ini"}).status, 0);
    bool sent = false;
    const int status = RunInChild(
        folder, Import, [] { ::signal(SIGHUP, SIG_IGN); }, // as nohup leaves it
        [&] {
            if (!sent && Held(SIGINT))
            {
                sent = true;
                ::raise(SIGHUP);
            }
        },
        [&] { return sent; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(folder.File("err")), "");
    EXPECT_TRUE(ReadFile(folder.File("memory.bin")) == ReadFile(folder.File("source.bin")));
}
} // namespace
