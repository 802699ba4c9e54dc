#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

// Where a launched program's standard streams come from and go.
struct LaunchStreams
{
    int inputFd = -1;                    // standard input: this open descriptor, or
    std::string inputPath = "/dev/null"; // this file (or device), opened for reading
    std::string outputPath;              // standard output, into a file made empty first
    std::string errorPath;               // standard error likewise; the output's path: one file for both, in order
    bool outputClosed = false;           // standard output closed, as `>&-` leaves it
    std::string folder;                  // where it runs; empty: the test's own folder
};

// Starts program with args (the program's name comes first by itself) as a
// process of its own; returns its pid, -1 when it could not be made. A child
// that cannot set up its streams or its folder, or start the program, exits
// with 127, as a shell does.
inline pid_t LaunchProgram(const std::string& program, const std::vector<std::string>& args,
                           const LaunchStreams& streams)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // The child: only what is safe after fork, up to the exec.
    const int in = streams.inputFd >= 0 ? streams.inputFd : ::open(streams.inputPath.c_str(), O_RDONLY);
    const int out = ::open(streams.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = streams.errorPath == streams.outputPath
                        ? out
                        : ::open(streams.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        (!streams.folder.empty() && ::chdir(streams.folder.c_str()) != 0))
        ::_exit(127);
    if (streams.outputClosed)
        ::close(1);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
}
