#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "mqtt/DaemonConfig.h"

// What the command line leaves the daemon to do: run with a configuration,
// or nothing more (help or version shown, or a configuration refused), and
// exit with exitStatus.
struct DaemonStart
{
    std::optional<DaemonConfig> config;
    int exitStatus = 0;
    bool removeDiscovery = false; // clear Home Assistant's discovery messages and exit instead of running
};

// quorrel-mqtt's command line: --config FILE, then an option for every key
// of the file (--key-with-dashes VALUE), which overrides the file, and
// --simulate, --remove-discovery. The configuration is the defaults, then the file, then the
// options, made whole by CompleteConfig (hostName: the default vehicle id).
// Help and version go to out; a refusal goes to err with exit status 2.
DaemonStart ReadDaemonCommandLine(int argc, const char* const* argv, const std::string& hostName,
                                  std::FILE* out = stdout, std::FILE* err = stderr);
