/*
 * Feeds short hand-made texts to the line reader and checks what comes back: the kind of each
 * line, its bytes, the number of the file's line it came from, and the trace that opening prints.
 * The byte parser is tried first on single strings; after that whole texts go through Open and
 * then repeated reads until the end is reported. Line ends and the length cut are tested together
 * because a cut can fall right before a line end.
 */
#include "tests/transfer/TransferFixture.h"
#include "transfer/TxFile.h"

namespace
{
// Every line of a file, as kind and bytes.
std::vector<std::pair<TxLine, std::vector<uint8_t>>> ReadLines(const std::string& file)
{
    // A failed open doesn't stop this helper, since GoogleTest's ASSERT macros can't be used in a
    // function that returns a value. The first ReadLine then gives EndOfFile and the list comes
    // back empty.
    TxFile reader(file);
    EXPECT_TRUE(reader.Open(OpeningTrace::Quiet));
    std::vector<std::pair<TxLine, std::vector<uint8_t>>> lines;
    for (;;)
    {
        HArray bytes;
        TxLine kind = reader.ReadLine(bytes);
        if (kind == TxLine::EndOfFile)
            return lines;
        // Bytes are kept for data lines alone, so no comparison depends on what ReadLine leaves in
        // the array for a comment or a blank line.
        lines.emplace_back(kind, kind == TxLine::Data ? Bytes(bytes) : std::vector<uint8_t>{});
    }
}
} // namespace

TEST(TxFile, DataLinesAreReadInGroupsOfThree)
{
    struct Case
    {
        std::string line;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"10 3c 01 02 0a ff", {0x10, 0x3C, 0x01, 0x02, 0x0A, 0xFF}},
        {"10-3C:0A", {0x10, 0x3C, 0x0A}}, // the third character is never looked at
        {"1g zz 7", {0x01, 0x00, 0x07}},  // digits as far as they go; none gives 0
        {"abc", {0xAB}},                  // the 'c' sits in a separator's place
        {"ab\r", {0xAB}},                 // a trailing CR starts no group
        {"ab 1", {0xAB, 0x01}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bytes(TxFile::ParseDataLine(c.line)), c.bytes) << c.line;

    // 18 groups of three less the last separator: 18 * 3 - 1 = 53 characters.
    std::string line53 = "00 3c";
    for (int i = 0; i < 16; ++i)
        line53 += " ff";
    ASSERT_EQ(line53.size(), 53u);
    EXPECT_EQ(TxFile::ParseDataLine(line53).Length(), 18);
    // The CR fills the missing separator's place, 54 = 18 * 3, so there is no 19th byte.
    EXPECT_EQ(TxFile::ParseDataLine(line53 + "\r").Length(), 18);
}

TEST(TxFile, LineEndsKindsAndTheLengthCut)
{
    TempFolder folder;
    const std::string file = folder.File("lines.ini");
    const std::string longLine(800, '1');
    WriteAll(file, "#comment\r\r\n\n$directive\r\nab cd\nef\r\r\n" + longLine + "\n");

    auto lines = ReadLines(file);
    // Six lines are written, but the 800-character one is read in two parts.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].first, TxLine::Comment);
    EXPECT_EQ(lines[1].first, TxLine::Empty);
    EXPECT_EQ(lines[2].first, TxLine::Directive);
    EXPECT_EQ(lines[3], (std::pair<TxLine, std::vector<uint8_t>>{TxLine::Data, {0xAB, 0xCD}}));
    EXPECT_EQ(lines[4], (std::pair<TxLine, std::vector<uint8_t>>{TxLine::Data, {0xEF}})) << "CR CR LF is one line end";
    // 766 characters, then the rest as a line of its own.
    EXPECT_EQ(lines[5].first, TxLine::Data);
    // 255 full groups take 765 characters; the single '1' left over is the 256th byte.
    EXPECT_EQ(lines[5].second.size(), 256u);
    EXPECT_EQ(lines[5].second.front(), 0x11);
    // 34 characters remain: 11 full groups and a lone digit, 12 bytes.
    EXPECT_EQ(lines[6].second.size(), (800u - 766u + 2) / 3);
}

TEST(TxFile, LineNumbersAreTheFilesOwn)
{
    // Each line read: its kind and the number of the file's line it came from.
    using Read = std::vector<std::pair<TxLine, int>>;
    const std::string cutLength(TxFile::MaxLineLength, '#');
    const struct
    {
        const char* what;
        std::string text;
        Read lines;
    } cases[] = {
        {"blank lines ending CR CR LF",
         "\r\r\n#a\r\r\n\r\r\n00\r\r\n",
         {{TxLine::Empty, 1}, {TxLine::Comment, 2}, {TxLine::Empty, 3}, {TxLine::Data, 4}}},
        {"every line end",
         "\n\r\n\r\r\n00",
         {{TxLine::Empty, 1}, {TxLine::Empty, 2}, {TxLine::Empty, 3}, {TxLine::Data, 4}}},
        {"an 800-character comment",
         std::string(800, '#') + "\n00\n",
         {{TxLine::Comment, 1}, {TxLine::Comment, 1}, {TxLine::Data, 2}}},
        {"a line of twice the length",
         cutLength + cutLength + "0\n00\n",
         {{TxLine::Comment, 1}, {TxLine::Comment, 1}, {TxLine::Data, 1}, {TxLine::Data, 2}}},
        // The cut falls right before the line end, which is then read on its own.
        {"a line of exactly the length",
         cutLength + "\r\r\n00\n",
         {{TxLine::Comment, 1}, {TxLine::Empty, 1}, {TxLine::Data, 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The text is handed over directly, so these cases write no file.
        TxFile reader("lines.ini", c.text);
        ASSERT_TRUE(reader.Open(OpeningTrace::Quiet));
        Read lines;
        HArray bytes;
        for (TxLine kind; (kind = reader.ReadLine(bytes)) != TxLine::EndOfFile;)
            lines.emplace_back(kind, reader.LinesRead());
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(TxFile, ReadDataLineSkipsEverythingElseAndEmptiesAtTheEnd)
{
    TempFolder folder;
    const std::string file = folder.File("data.ini");
    WriteAll(file, "#a\n\n$b\n01 02\n#c\n03\n");
    TxFile reader(file);
    ASSERT_TRUE(reader.Open(OpeningTrace::Quiet));
    HArray bytes;
    reader.ReadDataLine(bytes);
    EXPECT_EQ(Bytes(bytes), (std::vector<uint8_t>{1, 2}));
    reader.ReadDataLine(bytes);
    EXPECT_EQ(Bytes(bytes), (std::vector<uint8_t>{3}));
    // The array still holds the 3 from the read before; length 0 shows that reaching the end
    // clears it.
    reader.ReadDataLine(bytes);
    EXPECT_EQ(bytes.Length(), 0);
}

TEST(TxFile, OpenTracesTheOutcome)
{
    TempFolder folder;
    const std::string present = folder.File("present.ini");
    WriteAll(present, "00\n");
    const std::string missing = folder.File("missing.ini");

    testing::internal::CaptureStdout();
    TxFile found(present);
    EXPECT_TRUE(found.Open());
    TxFile notFound(missing);
    EXPECT_FALSE(notFound.Open());
    HArray bytes;
    // A reader that failed to open acts like one at its end, so a reading loop stops at once.
    EXPECT_EQ(notFound.ReadLine(bytes), TxLine::EndOfFile);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "File " + present + " opened\r\nFile " + missing + " could not be opened\r\n");
}
