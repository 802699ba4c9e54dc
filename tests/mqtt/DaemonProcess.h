#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ProgramLaunch.h"

// The daemon running as a process of its own, its standard output and error
// in a file; killed at the end of the test if it still runs.
class DaemonProcess
{
public:
    DaemonProcess(const std::vector<std::string>& args, const std::string& log)
    {
        LaunchStreams streams;
        streams.outputPath = log;
        streams.errorPath = log;
        m_pid = LaunchProgram(QUORREL_MQTT, args, streams);
        EXPECT_GT(m_pid, 0);
    }
    ~DaemonProcess()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    void Signal(int signal) const { ::kill(m_pid, signal); }

    // How the process ended: its wait status.
    int Wait()
    {
        int status = 0;
        EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
};

// All the file holds now.
inline std::string ReadText(const std::string& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the file comes to hold text, looked at every few milliseconds
// within a bound that is only a safety net.
inline bool AwaitText(const std::string& file, const std::string& text)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadText(file).find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
