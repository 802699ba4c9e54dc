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
    history.Add({40000, 12.2, 0, 0});
    EXPECT_EQ(Times(history), (std::vector<uint64_t>{40000}));
}

TEST(VoltageHistory, IgnitionLimitsAreTheParameterBlocksInVolts)
{
    ParameterBlock block{};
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
