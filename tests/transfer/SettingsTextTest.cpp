// The settings file's text away from a file of its own: read from a stream
// (quorrelctl's standard input) and made for one (its standard output).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/transfer/TransferFixture.h"
#include "transfer/SettingsTransfer.h"

namespace
{
// Multiplying by an odd number gives 256 different values before the pattern repeats, so a byte
// shifted within that span shows up. Offset 36 gives 255, and offset 37 gives 262, which wraps to
// 6.
uint8_t Pattern(int i)
{
    return static_cast<uint8_t>(i * 7 + 3);
}

// A real pipe holding text, its writing end closed: what `quorrelctl import - < file` reads.
std::FILE* PipeHolding(const std::string& text)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return nullptr;
    // The whole text goes in before anyone reads, so it must fit the pipe's buffer or the write
    // would wait for ever. An exported settings file is under 4 KB.
    const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(ends[1]);
    if (!written)
    {
        ::close(ends[0]);
        return nullptr;
    }
    // The stream takes over the reading end, so the caller's fclose also closes the descriptor.
    return ::fdopen(ends[0], "r");
}

// A pseudo-terminal: the stream is its terminal end, typed is what was typed
// on it. Reads never wait, so that a reader that should have left it alone
// fails instead of waiting for more typing.
struct Terminal
{
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    std::FILE* stream = nullptr;

    explicit Terminal(const std::string& typed)
    {
        // Leaves stream null on failure, which the test using it catches with its null check
        // before reading.
        if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0)
            return;
        stream = std::fopen(::ptsname(controller), "r");
        if (stream == nullptr || ::fcntl(::fileno(stream), F_SETFL, O_NONBLOCK) != 0)
            ADD_FAILURE() << "could not open the terminal";
        // The text must end with a newline: a terminal in its usual line mode hands over typing
        // only once the line is complete.
        if (::write(controller, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            ADD_FAILURE() << "could not type on the terminal";
    }
    ~Terminal()
    {
        if (stream)
            std::fclose(stream);
        if (controller >= 0)
            ::close(controller);
    }
};
} // namespace

using SettingsText = TransferFixture;

TEST_F(SettingsText, AFilesTextGivesTheFilesMemory)
{
    FillMemory(Pattern);
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    const SettingsFileContents fromFile = ReadSettingsFile(settings, OpeningTrace::Quiet);
    ASSERT_EQ(fromFile.verdict, SettingsFileContents::Verdict::Complete);

    // The first argument is just the name that messages begin with; no file of that name is
    // opened.
    const SettingsFileContents fromText = ReadSettingsText("standard input", ReadAll(settings));

    EXPECT_EQ(fromText.verdict, SettingsFileContents::Verdict::Complete) << fromText.problem;
    EXPECT_EQ(fromText.memory, fromFile.memory);
    EXPECT_EQ(std::vector<uint8_t>(fromText.memory.begin(), fromText.memory.end()), Memory());
}

TEST_F(SettingsText, TextBeyondTheSizeLimitIsRefusedAsSuchAFileIs)
{
    // One byte over the limit of 1048576, hence the 1048577 in the message. The text is all
    // comment characters, so its length is what gets it refused, not a malformed data line.
    const SettingsFileContents contents = ReadSettingsText("standard input", std::string(MaxSettingsFileSize + 1, '#'));
    EXPECT_EQ(contents.verdict, SettingsFileContents::Verdict::Refused);
    EXPECT_EQ(contents.problem, "standard input is 1048577 bytes long: too long for a settings file");
}

TEST_F(SettingsText, StreamsAreReadToTheirEndWithinTheLimit)
{
    FillMemory(Pattern);
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    const std::string good = ReadAll(settings);
    Terminal terminal("typed\n");

    // Each stream is made by a function, so it is opened only when its turn comes. The shortened
    // file is cut just after the newline before "00 3e", which leaves 0x3DF0 as its last complete
    // line. The endless stream is reported as "more than" the limit because its full length can't
    // be known.
    const struct
    {
        const char* what;
        std::function<std::FILE*()> open;
        SettingsFileContents::Verdict verdict;
        std::string problem;
    } cases[] = {
        {"a pipe holding a settings file", [&] { return PipeHolding(good); }, SettingsFileContents::Verdict::Complete,
         ""},
        {"a pipe holding the file up to 0x3DF0", [&] { return PipeHolding(good.substr(0, good.find("\n00 3e") + 1)); },
         SettingsFileContents::Verdict::Refused,
         "standard input ends after the data line for 0x3DF0: the lines for 0x3E00 to 0x3FF0 are missing"},
        {"an empty stream", [] { return std::fopen("/dev/null", "r"); }, SettingsFileContents::Verdict::Refused,
         "standard input holds no data lines: it is not a settings file"},
        {"an endless stream", [] { return std::fopen("/dev/zero", "r"); }, SettingsFileContents::Verdict::Refused,
         "standard input is more than 1048576 bytes long: too long for a settings file"},
        {"a folder", [&] { return std::fopen(folder.path.c_str(), "r"); }, SettingsFileContents::Verdict::Refused,
         "standard input could not be read: Is a directory"},
        {"a terminal", [&] { return terminal.stream; }, SettingsFileContents::Verdict::Refused,
         "standard input is a terminal: give the settings file through a pipe or a redirection"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::FILE* stream = c.open();
        ASSERT_NE(stream, nullptr);

        const SettingsFileContents contents = ReadSettingsStream("standard input", stream);

        EXPECT_EQ(contents.verdict, c.verdict);
        // Compares only as much of the message as the case gives, so wording after it may vary;
        // the full message is printed on a mismatch.
        EXPECT_EQ(contents.problem.substr(0, c.problem.size()), c.problem) << contents.problem;
        if (c.verdict == SettingsFileContents::Verdict::Complete)
        {
            EXPECT_EQ(std::vector<uint8_t>(contents.memory.begin(), contents.memory.end()), Memory());
        }
        // The terminal's stream belongs to the Terminal object, whose destructor closes it. It is
        // also still needed for the check after the loop.
        if (stream != terminal.stream)
            std::fclose(stream);
    }
    // What was typed is still there: the terminal was refused without being read.
    char typed[16] = {};
    // Reads the descriptor directly, past the stream's own buffer. Had the reader taken the six
    // bytes, they would be gone from the terminal and this non-blocking read would not return 6.
    EXPECT_EQ(::read(::fileno(terminal.stream), typed, sizeof typed), 6);
    EXPECT_STREQ(typed, "typed\n");
}

TEST_F(SettingsText, TheExportsTextIsTheFileByteForByte)
{
    FillMemory(Pattern);
    ASSERT_TRUE(ExportSettings(source, link.replyClock, settings, report));
    // Drops the statuses of the export to a file, so that the list checked below holds just those
    // of the export to text.
    report.statuses.clear();

    std::string text;
    const ExportResult result = ExportSettingsText(source, link.replyClock, text, report);

    EXPECT_EQ(result.outcome, ExportOutcome::Done);
    EXPECT_EQ(text, ReadAll(settings));
    EXPECT_EQ(report.statuses,
              (std::vector<std::string>{"IN PROGRESS (Device ===> File)", "SUCCESS (Device ===> File)"}));
    EXPECT_EQ(report.progress, 64);
}

TEST_F(SettingsText, AFailedExportGivesNoText)
{
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        const char* status;
    } cases[] = {
        {"no device connection from the start", [&] { source.connection = nullptr; }, "ERROR (Device ===> File)"},
        {"the device stops answering half-way", [&] { link.bus.DisappearOnCommand(link.index, 30); },
         "TIMEOUT ERROR (Device ===> File)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first case sets the connection to null, so it is put back before each case is
        // arranged.
        source.connection = link.connection.get();
        c.arrange();
        std::string text;

        const ExportResult result = ExportSettingsText(source, link.replyClock, text, report);

        EXPECT_EQ(result.outcome, ExportOutcome::Failed);
        EXPECT_EQ(report.Last(), c.status);
        // The lines read before the device stopped must not be handed over, since the caller could
        // write them out as if they were a whole file.
        EXPECT_EQ(text, "") << "nothing half-made to write";
    }
}
