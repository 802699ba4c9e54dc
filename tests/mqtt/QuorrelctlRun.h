#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// One run of the built quorrelctl, for what the daemon must say the same way:
// its exit status and what it wrote to standard output and error, each kept
// in a file of the given folder until read.
struct QuorrelctlRun
{
    int status = -1;
    std::string out;
    std::string err;
};

inline QuorrelctlRun RunQuorrelctl(const std::vector<std::string>& args, const std::string& folder)
{
    const std::string outFile = folder + "/quorrelctl.out";
    const std::string errFile = folder + "/quorrelctl.err";
    std::vector<std::string> argv = {QUORRELCTL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    QuorrelctlRun run;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto text = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = text(outFile);
    run.err = text(errFile);
    return run;
}
