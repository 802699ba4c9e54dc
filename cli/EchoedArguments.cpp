#include "cli/EchoedArguments.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace
{
// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at text[at], or 0 when none does there.
size_t Utf8SequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const auto continues = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        // No overlong forms (E0) and no surrogates (ED).
        const bool second = lead == 0xE0 ? continues(1, 0xA0) : lead == 0xED ? continues(1, 0x80, 0x9F) : continues(1);
        return second && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        const bool second = lead == 0xF0 ? continues(1, 0x90) : lead == 0xF4 ? continues(1, 0x80, 0x8F) : continues(1);
        return second && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

void AppendEscaped(std::string& shown, std::string_view bytes)
{
    for (const char c : bytes)
    {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
        shown += escaped;
    }
}

// The first EchoedArgumentLength bytes of an over-long argument and "...",
// cut where no UTF-8 character is split.
std::string Cut(std::string_view argument)
{
    if (argument.size() <= EchoedArguments::EchoedArgumentLength)
        return std::string(argument);
    size_t length = EchoedArguments::EchoedArgumentLength;
    // A character that the cut would split is left out whole.
    for (size_t back = 1; back <= 3; ++back)
    {
        if (Utf8SequenceLength(argument, length - back) > back)
        {
            length -= back;
            break;
        }
    }
    return std::string(argument.substr(0, length)) + "...";
}
} // namespace

std::string EscapedForTerminal(std::string_view text)
{
    std::string shown;
    for (size_t at = 0; at < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F)
        {
            shown += text[at++];
            continue;
        }
        const size_t sequence = Utf8SequenceLength(text, at);
        const bool c1Control = sequence == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (sequence > 0 && !c1Control)
            shown += text.substr(at, sequence);
        else
            AppendEscaped(shown, text.substr(at, std::max<size_t>(sequence, 1)));
        at += std::max<size_t>(sequence, 1);
    }
    return shown;
}

EchoedArguments::EchoedArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        Keep(argument);
        const size_t equals = argument.find('=');
        if (equals != std::string::npos)
        {
            Keep(argument.substr(0, equals));
            Keep(argument.substr(equals + 1));
        }
    }
    // The longest first, so that an argument inside another is not shaped twice.
    std::stable_sort(m_echoes.begin(), m_echoes.end(),
                     [](const Echo& a, const Echo& b) { return a.argument.size() > b.argument.size(); });
}

void EchoedArguments::Keep(const std::string& argument)
{
    // Line breaks alone cannot be told from the message's own.
    if (argument.find_first_not_of('\n') == std::string::npos)
        return;
    std::string shown = EscapedForTerminal(Cut(argument));
    if (shown != argument)
        m_echoes.push_back({argument, std::move(shown)});
}

std::string EchoedArguments::Shown(const std::string& message) const
{
    std::string shown;
    for (size_t at = 0; at < message.size();)
    {
        const auto echo = std::find_if(m_echoes.begin(), m_echoes.end(), [&](const Echo& e) {
            return message.compare(at, e.argument.size(), e.argument) == 0;
        });
        if (echo == m_echoes.end())
        {
            shown += message[at++];
            continue;
        }
        shown += echo->shown;
        at += echo->argument.size();
    }
    return shown;
}
