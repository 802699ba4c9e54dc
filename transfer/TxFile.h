#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "support/HArray.h"

// Kinds of line in the settings file.
enum class TxLine
{
    EndOfFile = -1,
    Data = 1,
    Empty = 2,
    Comment = 3,   // first character '#'
    Directive = 4, // first character '$'
};

// Reads the settings file line by line. Lines may end in LF, CR LF or
// CR CR LF, and the line end is never part of the line: a blank line is an
// empty line whichever it ends in. A line longer than 766 characters is cut
// there and its rest read as the next line. A data line is read in groups of
// three characters: the first two of each group are a hexadecimal byte, the
// third is a separator that is never looked at.
// Whether opening a file leaves its trace line ("File settings.ini opened")
// on the diagnostics stream. The window's transfers do, as they always did; the
// command-line tool names the file in its own messages instead.
enum class OpeningTrace
{
    Shown,
    Quiet,
};

class TxFile
{
public:
    static constexpr int MaxLineLength = 766;

    explicit TxFile(std::string fileName = "settings.ini");
    // The same reader over a settings file's text held in memory (one read
    // from standard input, say): its lines are read exactly as a file's would
    // be, so that both meet the same rules. fileName only names it.
    TxFile(std::string fileName, std::string_view text);
    virtual ~TxFile();
    TxFile(const TxFile&) = delete;
    TxFile& operator=(const TxFile&) = delete;

    // Opens the file for reading (closing one that is open), with a trace
    // line on the diagnostics stream unless told to be quiet. True when it is open.
    bool Open(OpeningTrace trace = OpeningTrace::Shown);
    void Close();

    // One line; for a data line `bytes` receives its bytes.
    TxLine ReadLine(HArray& bytes);
    // The next data line, skipping all others; `bytes` is left empty at the end of the file.
    void ReadDataLine(HArray& bytes);

    // The bytes of one data line's text (without its line end).
    static HArray ParseDataLine(const std::string& line);
    // The value of one hexadecimal digit (either case), or -1.
    static int HexDigit(char c);

    // The text of the line read last (without its line end), and how many
    // of the file's lines have been read since it was opened, which is the
    // file's own number of the line read last: what a check of the file needs
    // to say where it went wrong. The lines counted are the file's, ended by
    // LF (or by its end): the rest of a line cut at MaxLineLength is read as
    // a line of its own but keeps the number of the line it was cut from.
    const std::string& LineText() const { return m_line; }
    int LinesRead() const { return m_linesRead; }

private:
    std::string m_fileName;
    std::optional<std::string> m_text; // read instead of the file when there
    std::FILE* m_file = nullptr;
    std::string m_line;
    int m_linesRead = 0;
    bool m_lineCut = false; // the line read last was cut at MaxLineLength: the next read goes on with it
};
