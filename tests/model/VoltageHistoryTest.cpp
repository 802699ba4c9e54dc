/*
 * Checks the store of voltage samples behind a history of the last hour: what it drops as time
 * goes on, what it does when the clock goes back, and where it marks a new stretch after a break.
 * Samples are added in order of time, and each Add decides which earlier ones remain. Break()
 * stores no sample itself; it only affects the next Add. The last test covers the ignition limits,
 * which are read from a parameter block in volts.
 */
#include "model/VoltageHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ParameterTable.h"

namespace
{
std::vector<uint64_t> Times(const VoltageHistory& history)
{
    std::vector<uint64_t> times;
    for (const VoltageSample& sample : history.Samples())
        times.push_back(sample.timeMs);
    return times;
}
} // namespace

TEST(VoltageHistory, KeepsTheLastHourAndDropsWhatIsOlder)
{
    VoltageHistory history;
    history.Add({1000, 12.9, 14.0, 12.0});
    history.Add({2000, 12.8, 0.0, 12.0});
    history.Add({1000 + VoltageHistory::KeptMs, 12.7, 0.0, 12.0}); // the first is exactly an hour old: kept
    EXPECT_EQ(Times(history), (std::vector<uint64_t>{1000, 2000, 1000 + VoltageHistory::KeptMs}));

    // Age is measured from the newest sample. The one at 2000 is now an hour and one millisecond
    // old and goes; the one at 1000 + KeptMs is about a second old and stays.
    history.Add({2001 + VoltageHistory::KeptMs, 12.6, 0.0, 0.0}); // now both early ones are older than an hour
    EXPECT_EQ(Times(history), (std::vector<uint64_t>{1000 + VoltageHistory::KeptMs, 2001 + VoltageHistory::KeptMs}));
    EXPECT_DOUBLE_EQ(history.Samples().back().input, 12.6);

    history.Add({5000 + 3 * VoltageHistory::KeptMs, 13.0, 0.0, 0.0}); // after a long gap only the new one is left
    EXPECT_EQ(Times(history), (std::vector<uint64_t>{5000 + 3 * VoltageHistory::KeptMs}));
}

TEST(VoltageHistory, AClockThatWentBackStartsAfresh)
{
    VoltageHistory history;
    history.Add({50000, 12.0, 0, 0});
    history.Add({60000, 12.1, 0, 0});
    // An earlier time than the last sample's empties the history, even of samples that the new one
    // would still follow. The times are unsigned, so an age taken across the step back would wrap
    // to a huge number.
    history.Add({40000, 12.2, 0, 0});
    EXPECT_EQ(Times(history), (std::vector<uint64_t>{40000}));
}

TEST(VoltageHistory, ABreakMakesTheNextSampleBeginAStretch)
{
    // Each step: so many breaks, then a sample at the time given; then which
    // of the kept samples begin a stretch.
    struct Step
    {
        int breaks;
        uint64_t timeMs;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<uint64_t> kept;
        std::vector<bool> begins;
    };
    const uint64_t hour = VoltageHistory::KeptMs;
    // BeginsStretch tells of a gap between a sample and the one kept before it, so the first kept
    // sample is always false. In the case with the oldest kept sample, the one at 2000 came after
    // a break, but once the sample at 1000 is dropped there is nothing left to be apart from. An
    // equal time is not a step back: both samples at 1000 stay.
    const Case cases[] = {
        {"no break", {{0, 1000}, {0, 2000}, {0, 3000}}, {1000, 2000, 3000}, {false, false, false}},
        {"one break",
         {{0, 1000}, {0, 2000}, {1, 9000}, {0, 10000}},
         {1000, 2000, 9000, 10000},
         {false, false, true, false}},
        {"a break before the first sample", {{1, 1000}, {0, 2000}}, {1000, 2000}, {false, false}},
        {"a break at the same time as the sample before", {{0, 1000}, {1, 1000}}, {1000, 1000}, {false, true}},
        {"two breaks in a row count once", {{0, 1000}, {2, 5000}, {0, 6000}}, {1000, 5000, 6000}, {false, true, false}},
        {"the oldest kept sample begins nothing",
         {{0, 1000}, {1, 2000}, {0, 2000 + hour}},
         {2000, 2000 + hour},
         {false, false}},
        {"a clock that went back forgets the breaks", {{0, 5000}, {1, 4000}, {0, 4500}}, {4000, 4500}, {false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoltageHistory history;
        for (const Step& step : c.steps)
        {
            // The breaks come before the sample of the same step, since a break applies to the
            // next sample added.
            for (int b = 0; b < step.breaks; ++b)
                history.Break();
            history.Add({step.timeMs, 12.0, 0, 0});
        }
        EXPECT_EQ(Times(history), c.kept);
        std::vector<bool> begins;
        // The index counts the samples still kept, so it shifts when old ones are dropped and has
        // to be taken after the last Add.
        for (size_t index = 0; index < history.Samples().size(); ++index)
            begins.push_back(history.BeginsStretch(index));
        EXPECT_EQ(begins, c.begins);
    }
}

TEST(VoltageHistory, IgnitionLimitsAreTheParameterBlocksInVolts)
{
    ParameterBlock block{};
    // Starts both limits from bytes that are neither 10.0 V nor 9.0 V, so the values read back
    // must come from the two stores below.
    block.fill(0xFF);
    ASSERT_TRUE(StoreParameter(block, *FindParameterSlot("Ignition HIGH limit"), "10.0"));
    ASSERT_TRUE(StoreParameter(block, *FindParameterSlot("Ignition LOW limit"), "9.0"));
    const IgnitionLimits limits = ReadIgnitionLimits(block);
    // As the settings panel shows them: the stored count times the volts per count.
    EXPECT_NEAR(std::stod(FormatParameter(block, *FindParameterSlot("Ignition HIGH limit"))), limits.high, 0.005);
    EXPECT_NEAR(std::stod(FormatParameter(block, *FindParameterSlot("Ignition LOW limit"))), limits.low, 0.005);
    EXPECT_NEAR(limits.high, 10.0, 0.16); // within one count of what was typed
    EXPECT_NEAR(limits.low, 9.0, 0.16);
    EXPECT_GT(limits.high, limits.low);
}
