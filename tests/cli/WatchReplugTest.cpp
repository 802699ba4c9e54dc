// A status watch while the power supply is unplugged and plugged in again,
// on the simulated bus, in virtual time: the watch's pauses are a
// ManualClock whose sleep hook moves the device at chosen pauses.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/DeviceSession.h"
#include "cli/ResultOutput.h"
#include "cli/StatusCommand.h"
#include "device/QuorrelProtocol.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"

namespace
{
// What a stream holds, line by line.
std::vector<std::string> LinesOf(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::vector<std::string> lines;
    std::string line;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream))
    {
        if (c != '\n')
        {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line + "<no line end>");
    return lines;
}

// The watch's output with each report (whose values and time vary) shown
// as "report"; every other line as it is. A JSON event object is shown
// without its time, which it must have.
std::vector<std::string> Shape(const std::vector<std::string>& lines, StatusLayout layout, bool json)
{
    std::vector<std::string> shape;
    for (const std::string& line : lines)
    {
        if (json)
        {
            nlohmann::json document = nlohmann::json::parse(line);
            if (document.contains("voltage_in"))
            {
                shape.push_back("report");
                continue;
            }
            EXPECT_TRUE(document.contains("time")) << line;
            document.erase("time");
            shape.push_back(document.dump());
        }
        else if (layout == StatusLayout::Csv)
        {
            shape.push_back(line.rfind("time,title,", 0) == 0 ? "header" : line.rfind("20", 0) == 0 ? "report" : line);
        }
        else if (line.rfind("QUORREL ver: ", 0) == 0)
        {
            shape.push_back("report");
        }
        // A report's other lines: a label padded to 21 columns, then the value.
        else if (!(line.size() > 21 && line[20] == ' ' && line.find(':') < 20))
        {
            shape.push_back(line);
        }
    }
    return shape;
}

struct WatchReplugTest : testing::Test
{
    SimulatedHidBus bus;
    std::FILE* stream = std::tmpfile();
    std::FILE* problems = std::tmpfile();
    ManualClock pause;

    ~WatchReplugTest() override
    {
        std::fclose(stream);
        std::fclose(problems);
    }

    // Runs the hook at the pause numbered so (the first is 1).
    void AtPause(std::map<uint64_t, std::function<void()>> moves)
    {
        pause.SetSleepHook([this, moves](uint32_t) {
            const auto move = moves.find(pause.SleepCount());
            if (move != moves.end())
                move->second();
        });
    }
    uint64_t StatusRequests(int index) const
    {
        uint64_t count = 0;
        for (const auto& report : bus.WrittenReports(index))
            count += report.at(0) == CmdStatusRequest;
        return count;
    }
};
} // namespace

TEST_F(WatchReplugTest, AWatchOutlivesAnUnplugInEveryLayout)
{
    const struct
    {
        const char* name;
        StatusLayout layout;
        bool json;
        std::vector<std::string> shape;
    } cases[] = {
        {"text",
         StatusLayout::Plain,
         false,
         {"report", "", "report", "", "QUORREL DEVICE DISCONNECTED!", "QUORREL Device Connected!", "", "report", "",
          "report"}},
        {"json",
         StatusLayout::Plain,
         true,
         {"report", "report", R"({"event":"disconnected"})", R"({"event":"connected"})", "report", "report"}},
        // Nothing while the device is away, and the header only once.
        {"csv", StatusLayout::Csv, false, {"header", "report", "report", "report", "report"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimulatedHidBus caseBus;
        const int supply = caseBus.AddPowerSupply();
        std::FILE* output = std::tmpfile();
        ResultOutput out(output, c.json);
        ManualClock casePause;
        // Gone at the second pause; still gone at the third look; back at the fourth.
        casePause.SetSleepHook([&](uint32_t) {
            if (casePause.SleepCount() == 2)
                caseBus.Unplug(supply);
            if (casePause.SleepCount() == 4)
                caseBus.Plug(supply);
        });
        {
            DeviceSession session(caseBus, Clock::System());
            WatchStatus(session, out, casePause, 1000, 4, c.layout, problems);
        }
        EXPECT_EQ(Shape(LinesOf(output), c.layout, c.json), c.shape);
        // Four reports counted, the events not: two pauses between reports,
        // two while away (one look that found nothing, one that found it),
        // one more between reports.
        EXPECT_EQ(casePause.SleepCount(), 5u);
        EXPECT_EQ(casePause.NowMs(), 5000u);
        std::fclose(output);
    }
    EXPECT_TRUE(LinesOf(problems).empty());
}

TEST_F(WatchReplugTest, AWatchReconnectsByTheRulesOfItsStart)
{
    // Two power supplies; the watched one goes and comes back while the other
    // stays. A watch of a named path waits for that path; a watch of the
    // first power supply found takes whichever is there at the next look.
    const int first = bus.AddPowerSupply();
    const int second = bus.AddPowerSupply();
    const struct
    {
        const char* name;
        int watched;
        bool named;
        uint64_t firstRequests;
        uint64_t secondRequests;
        std::vector<std::string> shape;
    } cases[] = {
        {"named path",
         second,
         true,
         0,
         4,
         {"report", "report", R"({"event":"disconnected"})", R"({"event":"connected"})", "report", "report"}},
        // Reports 3 and 4 from the other supply, found at the first look.
        {"first found",
         first,
         false,
         2,
         2,
         {"report", "report", R"({"event":"disconnected"})", R"({"event":"connected"})", "report", "report"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t firstBefore = StatusRequests(first);
        const uint64_t secondBefore = StatusRequests(second);
        std::FILE* output = std::tmpfile();
        ResultOutput out(output, true);
        ManualClock casePause;
        const int watched = c.watched;
        casePause.SetSleepHook([&](uint32_t) {
            if (casePause.SleepCount() == 2)
                bus.Unplug(watched);
            if (casePause.SleepCount() == 4)
                bus.Plug(watched);
        });
        {
            DeviceSession session(bus, Clock::System(), c.named ? bus.PathOf(c.watched) : std::string());
            WatchStatus(session, out, casePause, 1000, 4, StatusLayout::Plain, problems);
        }
        EXPECT_EQ(Shape(LinesOf(output), StatusLayout::Plain, true), c.shape);
        EXPECT_EQ(StatusRequests(first) - firstBefore, c.firstRequests);
        EXPECT_EQ(StatusRequests(second) - secondBefore, c.secondRequests);
        std::fclose(output);
        bus.Plug(watched);
    }
}

TEST_F(WatchReplugTest, APowerSupplyThatComesBackRefusingIsToldOnceAndLookedForAgain)
{
    const int supply = bus.AddPowerSupply();
    ResultOutput out(stream, false);
    // Gone at the second pause, back without rights at the third; the rights
    // come at the sixth pause.
    AtPause({{2, [&] { bus.Unplug(supply); }},
             {3,
              [&] {
                  bus.SetOpenError(supply, EACCES);
                  bus.Plug(supply);
              }},
             {6, [&] { bus.SetOpenError(supply, 0); }}});
    {
        DeviceSession session(bus, Clock::System());
        WatchStatus(session, out, pause, 1000, 3, StatusLayout::Plain, problems);
    }
    EXPECT_EQ(Shape(LinesOf(stream), StatusLayout::Plain, false),
              (std::vector<std::string>{"report", "", "report", "", "QUORREL DEVICE DISCONNECTED!",
                                        "QUORREL Device Connected!", "", "report"}));
    EXPECT_EQ(LinesOf(problems),
              std::vector<std::string>{"Cannot open the power supply at " + bus.PathOf(supply) +
                                       ": permission denied. Access without root needs the udev rule: see \"Access "
                                       "to the device without root\" in the README."});
    // Looked for at every pause while away, each a full interval.
    EXPECT_EQ(pause.SleepCount(), 6u);
    EXPECT_EQ(pause.NowMs(), 6000u);
}

TEST_F(WatchReplugTest, AWatchWithoutPauseLooksForTheDeviceAtRest)
{
    const int supply = bus.AddPowerSupply();
    ResultOutput out(stream, false);
    AtPause({{3, [&] { bus.Plug(supply); }}});
    {
        DeviceSession session(bus, Clock::System());
        // Gone before the first report. With --watch 0 reports follow back
        // to back, but the looks for the device wait.
        bus.Unplug(supply);
        WatchStatus(session, out, pause, 0, 2, StatusLayout::Plain, problems);
    }
    EXPECT_EQ(Shape(LinesOf(stream), StatusLayout::Plain, false),
              (std::vector<std::string>{"QUORREL DEVICE DISCONNECTED!", "QUORREL Device Connected!", "", "report", "",
                                        "report"}));
    // Three looks, none of them at once: 250 ms apart at the least.
    EXPECT_EQ(pause.SleepCount(), 3u);
    EXPECT_EQ(pause.NowMs(), 750u);
}
