#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text as it may be repeated to a terminal: C0 controls, DEL and the C1
// controls (U+0080 to U+009F) as \xNN, one for each of their bytes, and so is
// any byte that is not part of well-formed UTF-8 (a terminal reading Latin-1
// would take a lone 0x9B for a control sequence's start).
std::string EscapedForTerminal(std::string_view text);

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
