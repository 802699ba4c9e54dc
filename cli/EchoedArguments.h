#pragma once

#include <string>
#include <vector>

// Messages repeat what the user typed (CLI11's own, and ours). Before one
// reaches a terminal or a log, every argument it repeats is shaped: an
// over-long one is cut to its first EchoedArgumentLength characters and
// "...", so that a whole file's worth of text does not come back, and its
// control characters are shown escaped (ESC as \x1B), so that an argument
// cannot drive the terminal (retitle its window, say, or hide what follows).
// Ordinary text, UTF-8 included, is shown as it is. An argument may appear
// whole or as the NAME or VALUE of NAME=VALUE.
class EchoedArguments
{
public:
    static constexpr size_t EchoedArgumentLength = 60;

    EchoedArguments(int argc, char** argv);

    // The message with the arguments it repeats shaped; its own text, line
    // breaks included, stays as it is.
    std::string Shown(const std::string& message) const;

private:
    struct Echo
    {
        std::string argument;
        std::string shown;
    };

    void Keep(const std::string& argument);

    std::vector<Echo> m_echoes; // the arguments that need shaping, the longest first
};
