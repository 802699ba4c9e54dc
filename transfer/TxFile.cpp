#include "transfer/TxFile.h"

#include <vector>

#include "support/Diagnostics.h"

int TxFile::HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

TxFile::TxFile(std::string fileName) : m_fileName(std::move(fileName))
{
}

TxFile::TxFile(std::string fileName, std::string_view text) : m_fileName(std::move(fileName)), m_text(text)
{
}

TxFile::~TxFile()
{
    Close();
}

bool TxFile::Open(OpeningTrace trace)
{
    Close();
    m_linesRead = 0;
    m_lineCut = false;
    // A text in memory is read through a stream of its own, so that the line
    // rules below stay the same for both.
    m_file = m_text ? ::fmemopen(m_text->data(), m_text->size(), "r") : std::fopen(m_fileName.c_str(), "rb");
    if (trace == OpeningTrace::Shown)
        Diagnose(m_file ? "File %s opened\r\n" : "File %s could not be opened\r\n", m_fileName.c_str());
    return m_file != nullptr;
}

void TxFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

TxLine TxFile::ReadLine(HArray& bytes)
{
    if (!m_file)
        return TxLine::EndOfFile;
    // Up to and including the next LF, at most 766 characters. A CR right
    // before the LF is read together with it as one line end, and so is a
    // second CR before that one: the export ends its lines CR CR LF.
    m_line.clear();
    bool anything = false;
    bool lineEnd = false;
    while (static_cast<int>(m_line.size()) < MaxLineLength)
    {
        int c = std::getc(m_file);
        if (c == EOF)
            break;
        anything = true;
        if (c == '\r')
        {
            int next = std::getc(m_file);
            if (next == '\n')
            {
                lineEnd = true;
                if (!m_line.empty() && m_line.back() == '\r')
                    m_line.pop_back();
                break;
            }
            if (next != EOF)
                std::ungetc(next, m_file);
        }
        else if (c == '\n')
        {
            lineEnd = true;
            break;
        }
        m_line.push_back(static_cast<char>(c));
    }
    if (!anything)
        return TxLine::EndOfFile;
    // The rest of a line cut at the length limit is still the same line of the file.
    if (!m_lineCut)
        ++m_linesRead;
    m_lineCut = !lineEnd;
    if (m_line.empty())
        return TxLine::Empty;
    if (m_line[0] == '#')
        return TxLine::Comment;
    if (m_line[0] == '$')
        return TxLine::Directive;
    bytes = ParseDataLine(m_line);
    return TxLine::Data;
}

void TxFile::ReadDataLine(HArray& bytes)
{
    bytes = HArray();
    for (;;)
    {
        TxLine kind = ReadLine(bytes);
        if (kind == TxLine::Data || kind == TxLine::EndOfFile)
            return;
    }
}

HArray TxFile::ParseDataLine(const std::string& line)
{
    std::vector<uint8_t> parsed;
    for (size_t p = 0; p < line.size(); p += 3)
    {
        // The group's hexadecimal digits from its start; none gives 0.
        unsigned value = 0;
        for (size_t i = p; i < p + 2 && i < line.size(); ++i)
        {
            int digit = HexDigit(line[i]);
            if (digit < 0)
                break;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        parsed.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return HArray(static_cast<int32_t>(parsed.size()), parsed.data());
}
