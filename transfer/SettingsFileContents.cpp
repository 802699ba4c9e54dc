#include "transfer/SettingsFileContents.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/TxFile.h"

namespace
{
constexpr size_t AddressBytes = 2;
constexpr size_t LineBytes = AddressBytes + MemoryChunkSize;
constexpr const char* ByteOrderMark = "\xEF\xBB\xBF";

bool IsHexDigit(char c)
{
    return TxFile::HexDigit(c) >= 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A piece of the file's text as it may be shown to a person: control and
// non-ASCII bytes as \xNN, and never more than a few dozen characters.
std::string Shown(const std::string& text)
{
    constexpr size_t MaxShown = 24;
    std::string shown;
    for (size_t i = 0; i < text.size() && i < MaxShown; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F)
        {
            shown += static_cast<char>(c);
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown += escaped;
    }
    return text.size() > MaxShown ? shown + "..." : shown;
}

std::string GroupName(size_t group)
{
    return group < AddressBytes ? "the address" : "data byte " + std::to_string(group - AddressBytes + 1);
}

// What is wrong with the text of a data line, if anything. The reader takes
// its bytes from groups of three characters whatever they hold; a complete
// line has two hexadecimal digits in each of its 18 groups (address and 16
// data bytes) and nothing but blanks after them.
std::optional<std::string> DataLineFault(const std::string& text)
{
    for (size_t group = 0; group < LineBytes; ++group)
    {
        const size_t at = 3 * group;
        if (at >= text.size() || (at + 1 == text.size() && IsBlank(text[at])))
        {
            if (group < AddressBytes)
                return std::string("has no address");
            return "has " + std::to_string(group - AddressBytes) + " of the 16 data bytes";
        }
        const std::string digits = text.substr(at, 2);
        if (digits.size() < 2 || !IsHexDigit(digits[0]) || !IsHexDigit(digits[1]))
            return "\"" + Shown(digits) + "\" in place of " + GroupName(group) +
                   " is not a two-digit hexadecimal number";
    }
    for (size_t at = 3 * LineBytes - 1; at < text.size(); ++at)
    {
        if (!IsBlank(text[at]))
            return "has \"" + Shown(text.substr(at)) + "\" after its 16 data bytes";
    }
    return std::nullopt;
}

uint32_t AddressOf(const HArray& line)
{
    return line.At(0) + 256u * line.At(1);
}

SettingsFileContents Refusal(std::string problem)
{
    SettingsFileContents contents;
    contents.verdict = SettingsFileContents::Verdict::Refused;
    contents.problem = std::move(problem);
    return contents;
}
// Checks the lines of an open settings file (see SettingsFileContents) and
// takes its memory from them; fileName names it in the problem.
SettingsFileContents CheckedLines(const std::string& fileName, TxFile& file)
{
    auto lineFault = [&](const std::string& what) {
        return Refusal(fileName + ", line " + std::to_string(file.LinesRead()) + ": " + what);
    };

    SettingsFileContents contents;
    std::optional<std::string> versionLine;
    int versionLineNumber = 0;
    uint32_t expected = SettingsFirstAddress;
    HArray bytes;
    for (TxLine kind; (kind = file.ReadLine(bytes)) != TxLine::EndOfFile;)
    {
        if (file.LinesRead() == 1 && file.LineText().starts_with(ByteOrderMark))
            return lineFault("the file begins with a byte-order mark; save it as plain text without one");
        if (kind != TxLine::Data)
            continue;
        if (!versionLine)
        {
            // The version line's content is not looked at.
            versionLine = file.LineText();
            versionLineNumber = file.LinesRead();
            continue;
        }
        if (std::optional<std::string> fault = DataLineFault(file.LineText()))
            return lineFault("the data line " + *fault);
        if (expected == SettingsEndAddress)
            return lineFault("a data line after the one for " + MemoryAddressText(SettingsLastPiece));
        const uint32_t address = AddressOf(bytes);
        if (address != expected)
        {
            // A file that starts with its data has lost its version line.
            const bool versionLost = expected == SettingsFirstAddress && !DataLineFault(*versionLine) &&
                                     AddressOf(TxFile::ParseDataLine(*versionLine)) == SettingsFirstAddress;
            if (versionLost)
                return lineFault("the version line is missing: line " + std::to_string(versionLineNumber) +
                                 " is the data line for " + MemoryAddressText(SettingsFirstAddress));
            return lineFault("the data line for " + MemoryAddressText(expected) + " is expected here, not one for " +
                             MemoryAddressText(address));
        }
        for (size_t i = 0; i < MemoryChunkSize; ++i)
            contents.memory[expected - SettingsFirstAddress + i] = bytes.At(static_cast<int32_t>(AddressBytes + i));
        expected += MemoryChunkSize;
    }
    if (!versionLine)
        return Refusal(fileName + " holds no data lines: it is not a settings file");
    if (expected == SettingsFirstAddress)
        return Refusal(fileName + " ends after its version line: the data lines for " +
                       MemoryAddressText(SettingsFirstAddress) + " to " + MemoryAddressText(SettingsLastPiece) +
                       " are missing");
    if (expected != SettingsEndAddress)
    {
        const std::string missing = expected == SettingsLastPiece
                                        ? "the line for " + MemoryAddressText(expected) + " is missing"
                                        : "the lines for " + MemoryAddressText(expected) + " to " +
                                              MemoryAddressText(SettingsLastPiece) + " are missing";
        return Refusal(fileName + " ends after the data line for " + MemoryAddressText(expected - MemoryChunkSize) +
                       ": " + missing);
    }
    contents.verdict = SettingsFileContents::Verdict::Complete;
    return contents;
}

} // namespace

std::string MemoryAddressText(uint32_t address)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

SettingsFileContents ReadSettingsFile(const std::string& fileName, OpeningTrace trace)
{
    // A directory, a device or a pipe is refused before it is opened: opening
    // a pipe would wait for a writer, and a device may never end.
    struct stat info;
    const bool present = ::stat(fileName.c_str(), &info) == 0;
    const int statError = errno;
    if (present && S_ISDIR(info.st_mode))
        return Refusal(fileName + " is a directory, not a settings file");
    if (present && !S_ISREG(info.st_mode))
        return Refusal(fileName + " is not a regular file");
    if (present && info.st_size > MaxSettingsFileSize)
        return Refusal(fileName + " is " + std::to_string(info.st_size) + " bytes long: too long for a settings file");

    TxFile file(fileName);
    if (!file.Open(trace))
    {
        SettingsFileContents contents;
        contents.problem = fileName + ": " + std::strerror(present ? errno : statError);
        return contents;
    }
    return CheckedLines(fileName, file);
}

SettingsFileContents ReadSettingsText(const std::string& name, std::string_view text)
{
    if (text.size() > MaxSettingsFileSize)
        return Refusal(name + " is " + std::to_string(text.size()) + " bytes long: too long for a settings file");
    TxFile file(name, text);
    if (!file.Open(OpeningTrace::Quiet))
    {
        SettingsFileContents contents;
        contents.verdict = SettingsFileContents::Verdict::Refused;
        contents.problem = name + ": " + std::strerror(errno);
        return contents;
    }
    return CheckedLines(name, file);
}

SettingsFileContents ReadSettingsStream(const std::string& name, std::FILE* stream)
{
    // Typing a settings file is no way to give one: a terminal would only
    // keep the command waiting for input that never comes.
    if (::isatty(::fileno(stream)))
        return Refusal(name + " is a terminal: give the settings file through a pipe or a redirection");
    // One byte past the limit is enough to know the input is too long, and an
    // endless one (a device such as /dev/zero) is not read on for ever.
    std::string text(static_cast<size_t>(MaxSettingsFileSize) + 1, '\0');
    const size_t length = std::fread(text.data(), 1, text.size(), stream);
    if (std::ferror(stream))
        return Refusal(name + " could not be read: " + std::strerror(errno));
    if (length > static_cast<size_t>(MaxSettingsFileSize))
        return Refusal(name + " is more than " + std::to_string(MaxSettingsFileSize) +
                       " bytes long: too long for a settings file");
    text.resize(length);
    return ReadSettingsText(name, text);
}
