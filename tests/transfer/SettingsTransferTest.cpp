/*
 * Runs exports and imports of the 0x400 bytes of settings memory against a simulated device and
 * checks the file, the memory, the requests sent and the statuses reported. The usual path is to
 * fill the memory, export it, change the file's text or disturb the device, then import and
 * compare. Small text helpers split an export into data lines and put edited lines back under the
 * fixed header. The log of requests and the recorded statuses grow through a whole test, so loops
 * over cases note the log's length or clear the statuses before each transfer.
 */
#include <algorithm>
#include <sys/stat.h>

#include "device/QuorrelProtocol.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/SettingsTransfer.h"

namespace
{
// Six lines, each ended by CR CR LF. The version line "00" is the only one without a leading "#".
// The tests use the length of this text as the offset of the first data line.
const std::string Header = "#This file is a parameter and script file for QUORREL\r\r\n"
                           "#Can be created from the QUORREL software importing from device\r\r\n"
                           "#DO NOT MODIFY IT MANUALLY! WRONG VALUES CAN BURN DOWN YOUR DEVICE!\r\r\n"
                           "#version:\r\r\n"
                           "00\r\r\n"
                           "#-----------------------------------\r\r\n";

uint8_t Pattern(int i)
{
    return static_cast<uint8_t>(i * 13 + 5);
}

// Replaces every occurrence, continuing after the inserted text so that a replacement containing
// the searched text is not replaced again. The searched text must not be empty, or the search
// would match at every step and never end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The data lines of a file, each with its line end.
std::vector<std::string> DataLines(const std::string& file)
{
    // Expects a file that starts with exactly Header and whose last line ends with LF, as an
    // export does.
    std::vector<std::string> lines;
    size_t start = Header.size();
    while (start < file.size())
    {
        size_t end = file.find('\n', start) + 1;
        lines.push_back(file.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The reverse of DataLines: joining an export's unchanged lines gives back the same text. The
// lines bring their own line ends, so a test can mix different ones.
std::string Join(const std::vector<std::string>& lines)
{
    std::string joined = Header;
    for (const std::string& line : lines)
        joined += line;
    return joined;
}
} // namespace

using SettingsTransfer = TransferFixture;

TEST_F(SettingsTransfer, ExportOfErasedMemoryIsExact)
{
    FillMemory([](int) -> uint8_t { return 0xFF; });
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));

    std::string expected = Header;
    // Builds the 64 expected lines independently of the exporter. The address is written low byte
    // first, so 0x3C10 becomes "10 3c".
    for (int address = 0x3C00; address < 0x4000; address += 16)
    {
        char line[8];
        std::snprintf(line, sizeof line, "%02x %02x", address & 0xFF, address >> 8);
        expected += line;
        for (int i = 0; i < 16; ++i)
            expected += " ff";
        expected += "\r\r\n";
    }
    const std::string written = ReadAll(settings);
    EXPECT_EQ(written, expected);
    // A data line has 5 characters of address, 16 times 3 for a blank and two digits, and 3 for
    // the line end: 56 in all.
    EXPECT_EQ(written.size(), Header.size() + 64 * 56);
    EXPECT_EQ(written.substr(Header.size(), 8), "00 3c ff");
    EXPECT_EQ(report.statuses,
              (std::vector<std::string>{"IN PROGRESS (Device ===> File)", "SUCCESS (Device ===> File)"}));
    // Progress counts one step for each 16-byte line, and 0x400 / 16 is 64.
    EXPECT_EQ(report.progress, 64);
    EXPECT_FALSE(std::filesystem::exists(settings + ".partial"));
}

TEST_F(SettingsTransfer, ExportThenImportRestoresMemory)
{
    FillMemory(Pattern);
    const std::vector<uint8_t> original = Memory();
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    // The second data line, 0x3C10, must directly follow the line end of the first, with its low
    // address byte in front.
    EXPECT_NE(ReadAll(settings).find("\r\r\n10 3c "), std::string::npos);
    // Clears the memory, so that the original bytes can come back only through the import.
    FillMemory([](int) -> uint8_t { return 0; });
    // The export's requests are already in the log; the counts below start after them.
    const size_t before = Written().size();

    EXPECT_EQ(ImportSettings(source, link.replyClock, settings, report, OpeningTrace::Quiet).outcome,
              ImportOutcome::Done);

    EXPECT_EQ(Memory(), original);
    EXPECT_EQ(report.Last(), "SUCCESS (Device <=== File)");
    EXPECT_EQ(report.progress, 64);
    std::vector<std::vector<uint8_t>> erases;
    size_t writes = 0;
    auto all = Written();
    for (size_t i = before; i < all.size(); ++i)
    {
        // Keeps the five leading bytes of each erase request, which hold the command, the address
        // and the length; the rest of the report is not compared.
        if (all[i][0] == CmdMemoryErase)
            erases.push_back({all[i].begin(), all[i].begin() + 5});
        writes += all[i][0] == CmdMemoryWrite;
    }
    ASSERT_EQ(erases.size(), 16u);
    for (size_t n = 0; n < erases.size(); ++n)
    {
        const uint32_t address = 0x3C00 + 64 * n;
        // Erases cover 64 bytes each and must go up through the memory without a gap. For n = 1
        // the address is 0x3C40, sent as 0x40 then 0x3C; for n = 15 it is 0x3FC0, the last block.
        EXPECT_EQ(erases[n], (std::vector<uint8_t>{CmdMemoryErase, uint8_t(address), uint8_t(address >> 8), 0, 64}));
    }
    // Each 64-byte block is filled by four writes of 16 bytes, so 16 blocks make 64 writes.
    EXPECT_EQ(writes, 64u);
}

TEST_F(SettingsTransfer, ADeviceThatDeclaresShortRepliesIsCopiedExactly)
{
    // Its memory replies carry 20 data bytes, its command replies 3, its
    // status report 23: each arrives alone and must not be joined to the next.
    LinkFixture shortLink(ReportLayout::Short);
    // Points the transfers at this second device. The fixture's Memory and FillMemory still reach
    // the first one, which is why the memory is set and read through supply here.
    source.connection = shortLink.connection.get();
    SimulatedPowerSupply& supply = shortLink.bus.PowerSupply(shortLink.index);
    std::vector<uint8_t> pattern(0x400);
    for (int i = 0; i < 0x400; ++i)
        pattern[i] = Pattern(i);
    supply.WriteMemory(0x3C00, pattern);
    shortLink.connection->SendCommand(CmdControl, {CtlConnectInit, 0, 0}); // a short stray before the answers
    ASSERT_TRUE(ExportSettings(source, shortLink.replyClock, settings, report));

    // Without clearing the memory, an import that wrote nothing would also pass the comparison.
    supply.WriteMemory(0x3C00, std::vector<uint8_t>(0x400, 0));
    EXPECT_EQ(ImportSettings(source, shortLink.replyClock, settings, report, OpeningTrace::Quiet).outcome,
              ImportOutcome::Done);
    EXPECT_EQ(supply.ReadMemory(0x3C00, 0x400), pattern);
    EXPECT_EQ(report.Last(), "SUCCESS (Device <=== File)");
}

TEST_F(SettingsTransfer, ImportReadsEveryLineEndAndSkipsCommentsBetweenLines)
{
    FillMemory(Pattern);
    const std::vector<uint8_t> original = Memory();
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    const std::string exported = ReadAll(settings);
    std::vector<std::string> lines = DataLines(exported);
    lines.insert(lines.begin() + 10, "# a note\r\n");
    lines.insert(lines.begin() + 20, "\n");
    lines.insert(lines.begin() + 30, "$directive\n");
    std::vector<std::string> spaced = DataLines(exported); // blank lines as the export ends its lines
    spaced.insert(spaced.begin() + 40, "\r\r\n");
    spaced.insert(spaced.begin(), "\r\r\n");

    // All of these must give the same memory as the untouched export. The replacements also change
    // the header, which is harmless in comment lines. Only "a" and "e" become capitals, so the
    // hexadecimal case has digits of both kinds. The last case drops the three characters CR CR LF
    // at the end of the file.
    const std::pair<const char*, std::string> files[] = {
        {"LF", Replace(exported, "\r\r\n", "\n")},
        {"CR LF", Replace(exported, "\r\r\n", "\r\n")},
        {"with comments", Join(lines)},
        {"with blank lines ending CR CR LF", Join(spaced)},
        {"upper-case hexadecimal", Replace(Replace(exported, "a", "A"), "e", "E")},
        {"tabs between the bytes and blanks after them", Replace(Replace(exported, " ", "\t"), "\r\r\n", " \t\r\n")},
        {"no line end after the last line", exported.substr(0, exported.size() - 3)},
    };
    for (const auto& [what, content] : files)
    {
        SCOPED_TRACE(what);
        WriteAll(settings, content);
        // Clears what the previous case restored, so that each form of the file has to do the work
        // itself.
        FillMemory([](int) -> uint8_t { return 0; });
        EXPECT_EQ(ImportSettings(source, link.replyClock, settings, report, OpeningTrace::Quiet).outcome,
                  ImportOutcome::Done);
        EXPECT_EQ(Memory(), original);
    }
}

TEST_F(SettingsTransfer, ADeviceFailingDuringTheImportFailsIt)
{
    FillMemory(Pattern);
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));

    struct Case
    {
        const char* what;
        size_t writes; // memory writes sent before the import gives up
        std::function<void()> arrange;
        const char* problem; // what the person is told
    };
    // The write counts show how far an import gets before it stops. A bad or lost echo of the
    // first write stops it after that one write. In the last case the first block's erase and its
    // four writes are five commands, so the sixth is the erase of the second block.
    const Case cases[] = {
        {"an echo differing in one byte", 1, [&] { Supply().CorruptNextWriteEchoes(1); },
         "The device stored other bytes at 0x3C00 than the file holds"},
        {"no device connection", 0, [&] { source.connection = nullptr; }, "The device went away during the import"},
        {"the first write's echo lost", 1, [&] { Supply().DropNextReplies(2); },
         "No answer from the device to the write of 0x3C00"},
        {"the device leaves at the second block's erase", 4, [&] { link.bus.DisappearOnCommand(link.index, 6); },
         "The device went away during the import"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The case without a connection sets the pointer to null, so it is put back before each
        // case is arranged.
        source.connection = link.connection.get();
        c.arrange();
        const size_t before = Written().size();
        report.statuses.clear();

        const ImportResult result = ImportSettings(source, link.replyClock, settings, report, OpeningTrace::Quiet);
        EXPECT_EQ(result.outcome, ImportOutcome::Failed);
        EXPECT_EQ(result.problem, c.problem);

        auto all = Written();
        // Counts only the writes sent since this case began; the log still holds those of the
        // cases before it.
        size_t writes =
            std::count_if(all.begin() + before, all.end(), [](const auto& r) { return r[0] == CmdMemoryWrite; });
        EXPECT_EQ(writes, c.writes);
        // A failure during the transfer leaves the last status at "IN PROGRESS", unlike a refused
        // file, for which the import itself sets "FILE ERROR".
        EXPECT_EQ(report.Last(), "IN PROGRESS (Device <=== File)") << "the caller reports the failure";
    }
}

TEST_F(SettingsTransfer, AFileThatIsNotACompleteSettingsFileIsRefusedBeforeAnythingIsSent)
{
    FillMemory(Pattern);
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    const std::string good = ReadAll(settings);
    const std::vector<std::string> lines = DataLines(good);
    auto with = [&](size_t index, const std::string& line) {
        std::vector<std::string> changed = lines;
        changed[index] = line;
        return Join(changed);
    };
    auto without = [&](size_t index) {
        std::vector<std::string> changed = lines;
        changed.erase(changed.begin() + index);
        return Join(changed);
    };
    std::vector<std::string> duplicated = lines;
    duplicated.insert(duplicated.begin() + 5, lines[5]);
    std::vector<std::string> extra = lines;
    extra.push_back("00 40 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\r\r\n");
    std::vector<std::string> indented;
    for (const std::string& line : lines)
        indented.push_back(" " + line);
    // The formula gives the same bytes on each run, so a failure can be repeated. Where the reader
    // gives up on them is left open: the case expects just the file's name and some line number.
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    // 53 characters are the address and all 16 bytes without the line end: 5 + 16 * 3.
    const std::string line5 = lines[5].substr(0, 53); // 0x3C50, without its line end
    // The last byte's digits are at positions 51 and 52. Offset 0x5F of the pattern gives 1240,
    // which wraps to 0xd8, so the cut line ends in "d" and the message must quote that one digit.
    const std::string singleDigit = "\"" + line5.substr(51, 1) + "\" in place of data byte 16";

    // The file's line numbers: six header lines, then data line n on line 7 + n.
    struct Case
    {
        const char* what;
        std::string content;
        const char* problem; // part of the message
    };
    const Case cases[] = {
        {"an empty file", "", "holds no data lines"},
        {"the header only", Header.substr(0, Header.find("00\r")), "holds no data lines"},
        {"a version line only", Header, "ends after its version line: the data lines for 0x3C00 to 0x3FF0 are missing"},
        {"63 data lines", Join({lines.begin(), lines.end() - 1}),
         "ends after the data line for 0x3FE0: the line for 0x3FF0 is missing"},
        {"a first address of 0x3C10", without(0),
         "line 7: the data line for 0x3C00 is expected here, not one for 0x3C10"},
        {"a dropped line", without(5), "line 12: the data line for 0x3C50 is expected here, not one for 0x3C60"},
        {"a duplicated line", Join(duplicated),
         "line 13: the data line for 0x3C60 is expected here, not one for 0x3C50"},
        {"a wrong address on the 0x3C50 line", with(5, "50 3d" + lines[5].substr(5)),
         "line 12: the data line for 0x3C50 is expected here, not one for 0x3D50"},
        {"a line after 0x3FF0", Join(extra), "line 71: a data line after the one for 0x3FF0"},
        {"no version line", Replace(good, "00\r\r\n#---", "#---"),
         "the version line is missing: line 6 is the data line for 0x3C00"},
        {"a byte-order mark", "\xEF\xBB\xBF" + good, "line 1: the file begins with a byte-order mark"},
        // One line to the file: its pieces of 766 characters are all on line 1.
        {"CR-only line ends", Replace(good, "\r\r\n", "\r"), "line 1: the data line has \"90 3d "},
        {"a wrong address after an 800-character comment", with(5, std::string(800, '#') + "\r\r\n" + lines[6]),
         "line 13: the data line for 0x3C50 is expected here, not one for 0x3C60"},
        {"a leading space on the data lines", Join(indented),
         "line 7: the data line \" 0\" in place of the address is not a two-digit hexadecimal number"},
        {"a line cut to 8 bytes", with(5, line5.substr(0, 29) + "\r\r\n"),
         "line 12: the data line has 8 of the 16 data bytes"},
        {"\"zz\" in place of a byte", with(5, line5.substr(0, 18) + "zz" + line5.substr(20) + "\n"),
         "line 12: the data line \"zz\" in place of data byte 5 is not a two-digit hexadecimal number"},
        {"\"g7\" in place of a byte", with(5, line5.substr(0, 51) + "g7\n"), "\"g7\" in place of data byte 16"},
        {"a single digit", with(5, line5.substr(0, 52) + "\n"), singleDigit.c_str()},
        {"a line of text", with(5, "Hello, this is not a line of hexadecimal bytes at all\n"),
         "line 12: the data line \"He\""},
        {"a 17th data byte", with(5, line5 + " 00\n"), "line 12: the data line has \"00\" after its 16 data bytes"},
        {"random bytes", noise, "settings.ini, line "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteAll(settings, c.content);
        // A fill that is neither erased nor zero memory, so that even a single erase or write
        // would be visible in the comparison below.
        FillMemory([](int) -> uint8_t { return 0x5A; });
        const size_t before = Written().size();
        report.statuses.clear();

        const ImportResult result = ImportSettings(source, link.replyClock, settings, report, OpeningTrace::Quiet);

        EXPECT_EQ(result.outcome, ImportOutcome::FileRefused);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
        // Searching backwards from position 0 can match only there, so this asks whether the
        // message starts with the file's name.
        EXPECT_EQ(result.problem.rfind(settings, 0), 0u) << "the message names the file: " << result.problem;
        EXPECT_EQ(Written().size(), before) << "no request reached the device";
        EXPECT_EQ(Memory(), std::vector<uint8_t>(0x400, 0x5A));
        EXPECT_EQ(report.Last(), "FILE ERROR (Device <=== File)");

        // The same text read from elsewhere (standard input) meets the same checks.
        const SettingsFileContents fromText = ReadSettingsText(settings, c.content);
        EXPECT_EQ(fromText.verdict, SettingsFileContents::Verdict::Refused);
        EXPECT_EQ(fromText.problem, result.problem);
    }
}

TEST_F(SettingsTransfer, OnlyARegularFileOfASaneSizeIsRead)
{
    const std::string fifo = folder.File("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = folder.File("sparse.ini");
    WriteAll(sparse, "");
    // Sets the length to 1 GiB without writing any content, so the file can be refused by its size
    // at little cost to the test.
    std::filesystem::resize_file(sparse, 1ull << 30);
    const std::string large = folder.File("large.ini");
    // One byte over the limit, while the sparse file is far beyond it.
    WriteAll(large, std::string(MaxSettingsFileSize + 1, '#'));

    const std::pair<std::string, const char*> cases[] = {
        {folder.path.string(), "is a directory"},
        {"/dev/null", "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"}, // opening it would wait for a writer
        {sparse, "is 1073741824 bytes long: too long for a settings file"},
        {large, "bytes long: too long for a settings file"},
    };
    for (const auto& [file, problem] : cases)
    {
        SCOPED_TRACE(file);
        const ImportResult result = ImportSettings(source, link.replyClock, file, report, OpeningTrace::Quiet);
        EXPECT_EQ(result.outcome, ImportOutcome::FileRefused);
        EXPECT_NE(result.problem.find(problem), std::string::npos) << result.problem;
        EXPECT_EQ(report.Last(), "FILE ERROR (Device <=== File)");
    }
    // Nothing is exported in this test, so the log must still be empty after all the cases: no
    // refused file led to a request.
    EXPECT_TRUE(Written().empty());
}

TEST_F(SettingsTransfer, ImportWithoutAFileSendsNothing)
{
    const ImportResult result =
        ImportSettings(source, link.replyClock, folder.File("missing.ini"), report, OpeningTrace::Quiet);
    // A missing file has an outcome and a status of its own, so a caller can tell it from a file
    // that exists but is refused.
    EXPECT_EQ(result.outcome, ImportOutcome::FileNotFound);
    EXPECT_EQ(result.problem, folder.File("missing.ini") + ": No such file or directory");
    EXPECT_EQ(report.Last(), "FILE NOT FOUND (Device <=== File)");
    EXPECT_TRUE(Written().empty());
}

TEST_F(SettingsTransfer, FailedExportLeavesThePreviousFileAsItWas)
{
    // Not a complete settings file, which doesn't matter here: it is never imported, only compared
    // as text after the failed export.
    const std::string previous = Header + "00 3c 01 02 03\r\r\n";
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* status;
        const char* problem;
    };
    // The status and the message tell different things. Without a connection the status is
    // "ERROR"; if the connection is still there but answers stop, it is "TIMEOUT ERROR", even
    // where the message says that the device went away.
    const Case cases[] = {
        {"no device connection from the start", [&] { source.connection = nullptr; }, "ERROR (Device ===> File)",
         "The device went away during the export"},
        {"the connection goes away half-way",
         [&] {
             // Runs inside the transfer's own progress report, so the connection disappears with
             // 20 of the 64 steps done and part of the text already gathered.
             report.onProgress = [&](int steps) {
                 if (steps == 20)
                     source.connection = nullptr;
             };
         },
         "ERROR (Device ===> File)", "The device went away during the export"},
        {"the device stays but does not answer", [&] { Supply().DropNextReplies(1); },
         "TIMEOUT ERROR (Device ===> File)", "No answer from the device to the read of 0x3C00"},
        {"the device leaves before its connection is closed", [&] { link.bus.DisappearOnCommand(link.index, 30); },
         "TIMEOUT ERROR (Device ===> File)", "The device went away during the export"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        source.connection = link.connection.get();
        WriteAll(settings, previous);
        c.arrange();
        const ExportResult result = ExportSettings(source, link.replyClock, settings, report);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(report.Last(), c.status);
        EXPECT_EQ(ReadAll(settings), previous);
        EXPECT_EQ(std::filesystem::directory_iterator(folder.path)->path().filename(), "settings.ini")
            << "nothing left beside it";
        // Otherwise the callback would take the connection away at step 20 in the following cases
        // too.
        report.onProgress = nullptr;
    }
}

TEST_F(SettingsTransfer, AnExportTargetThatCannotBeReplacedIsRefusedBeforeAnythingIsSent)
{
    const std::string readOnly = folder.File("read-only.ini");
    WriteAll(readOnly, "kept");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    const std::string fifo = folder.File("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A file without write permission, something that is not a regular file, a folder, and a path
    // whose parent folder doesn't exist.
    const std::string targets[] = {readOnly, fifo, folder.path.string(), folder.File("no-such-folder/settings.ini")};
    for (const std::string& target : targets)
    {
        SCOPED_TRACE(target);
        const ExportResult result = ExportSettings(source, link.replyClock, target, report);
        EXPECT_EQ(result.outcome, ExportOutcome::TargetRefused);
        EXPECT_FALSE(result.problem.empty());
        EXPECT_EQ(report.Last(), "ERROR (Device ===> File)");
    }
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(ReadAll(readOnly), "kept");
    // The two are the read-only file and the fifo, so neither an export nor a temporary file was
    // left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2) << "nothing made beside them";
}

TEST_F(SettingsTransfer, AnExportThroughALinkWritesTheFileItNames)
{
    FillMemory(Pattern);
    const std::string real = folder.File("real.ini");
    WriteAll(real, "old");
    // The relative target is resolved from the link's own folder, not from the directory the test
    // runs in.
    std::filesystem::create_symlink("real.ini", settings);

    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));

    // Renaming a finished file onto the link's own path would replace the link and leave real.ini
    // with its old text, so the export has to work on the file behind it.
    EXPECT_TRUE(std::filesystem::is_symlink(settings));
    EXPECT_EQ(ReadAll(real).substr(0, Header.size()), Header);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);
}

TEST_F(SettingsTransfer, AStaleReplyInTheQueueIsNeitherWrittenNorCompared)
{
    FillMemory(Pattern);
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    const std::string exported = ReadAll(settings);
    // A reply left over from an earlier read of the parameter block.
    std::vector<uint8_t> stale = {ReportMemoryRead, 0xF0, 0x3F, 0x00, 16};
    stale.resize(DeviceReportLength, 0xEE);

    link.bus.InjectInput(link.index, stale);
    // Lets the reader finish with the injected reply first, so that it is there before the
    // transfer sends its first request.
    ASSERT_TRUE(link.bus.AwaitReaderIdle(link.index));
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    EXPECT_EQ(ReadAll(settings), exported);

    FillMemory([](int) -> uint8_t { return 0; });
    link.bus.InjectInput(link.index, stale);
    ASSERT_TRUE(link.bus.AwaitReaderIdle(link.index));
    EXPECT_EQ(ImportSettings(source, link.replyClock, settings, report, OpeningTrace::Quiet).outcome,
              ImportOutcome::Done);
    // Exporting again checks the imported memory through its text: it must equal the export made
    // before the stale replies.
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    EXPECT_EQ(ReadAll(settings), exported);
}

TEST_F(SettingsTransfer, FactoryDefaultsNeedAConnection)
{
    source.connection = nullptr;
    EXPECT_FALSE(LoadFactoryDefaults(source));
    EXPECT_TRUE(Written().empty());

    source.connection = link.connection.get();
    // Zeroes the last 64 bytes, so that the check at the end can see that the command changed
    // them.
    Supply().WriteMemory(0x3FC0, std::vector<uint8_t>(64, 0));
    EXPECT_TRUE(LoadFactoryDefaults(source));
    EXPECT_EQ(Written().back()[0], CmdControl);
    EXPECT_EQ(Written().back()[1], CtlFactoryDefaults);
    // Asks only that the block is no longer all zeros; the default values themselves are not fixed
    // by this test.
    EXPECT_NE(Supply().ReadMemory(0x3FC0, 64), std::vector<uint8_t>(64, 0));
}
