#pragma once

#include <stdexcept>
#include <string>

// A configuration the daemon cannot run with: the message says what is wrong
// and where (the file and line, or the option). The daemon says it and exits
// with status 2 before it connects to anything.
class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const std::string& message) : std::runtime_error(message) {}
};

// What the daemon exits with on a configuration it refuses.
inline constexpr int ConfigErrorExitStatus = 2;
