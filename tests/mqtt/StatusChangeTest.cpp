#include <gtest/gtest.h>

#include <string_view>

#include "mqtt/StatusChange.h"

namespace
{
// What StatusChanged must find with no dead band, every field read in full:
// a field that does not count time reads differently.
bool AnyStateFieldDiffers(const StatusReading& before, const StatusReading& now)
{
    for (const StatusField& field : StatusFieldTable())
    {
        if (field.kind == StatusFieldKind::Duration || std::string_view(field.key) == "power_switch_timer")
            continue;
        if (field.read(before).text != field.read(now).text)
            return true;
    }
    return false;
}

HArray QuietReport()
{
    HArray report(24);
    const uint8_t bytes[] = {0x82, 0x2D, 0x03, 0x60, 0x5E, 0x66, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00,
                             0x1E, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x32, 0x00, 0x3C, 0x07, 0x08, 0x21};
    for (int i = 0; i < report.Length(); ++i)
        report.Data()[i] = bytes[i];
    return report;
}
} // namespace

// Only the fields whose bytes differ are read: every single-byte change, at
// every byte and in several values, must still be found exactly when a field
// telling the state reads differently.
TEST(StatusChangeTest, FindsEveryChangeOfAStateFieldWhateverByteItIsIn)
{
    const StatusReading before{QuietReport(), 20};
    int changesFound = 0;
    for (int byte = 1; byte < before.report.Length(); ++byte)
        for (const uint8_t delta : {uint8_t{0x01}, uint8_t{0x10}, uint8_t{0x80}, uint8_t{0xFF}})
        {
            StatusReading now = before;
            now.report.Data()[byte] = static_cast<uint8_t>(now.report.Data()[byte] ^ delta);
            const bool expected = AnyStateFieldDiffers(before, now);
            EXPECT_EQ(StatusChanged(before, now, 0.0), expected) << "byte " << byte << " xor " << int(delta);
            changesFound += expected ? 1 : 0;
        }
    EXPECT_GT(changesFound, 20); // the table's state fields do live in these bytes
}

TEST(StatusChangeTest, ReportsOfAnotherLengthAreReadInFull)
{
    const StatusReading before{QuietReport(), 20};
    HArray longer(32);
    for (int i = 0; i < before.report.Length(); ++i)
        longer.Data()[i] = before.report.Data()[i];
    EXPECT_FALSE(StatusChanged(before, StatusReading{longer, 20}, 0.0)); // the same fields, read the same
    HArray shorter(12, before.report.Data());
    EXPECT_TRUE(StatusChanged(before, StatusReading{shorter, 20}, 0.0)); // the fields past its end read 0xFF
}

TEST(StatusChangeTest, AVoltageWithinTheDeadBandIsNoChange)
{
    const StatusReading before{QuietReport(), 20};
    StatusReading now = before;
    const StatusField* input = FindStatusField("voltage_in");
    ASSERT_NE(input, nullptr);
    ++now.report.Data()[3]; // one count of the input voltage
    ASSERT_TRUE(input->bytes.Has(3));
    const double moved = *input->read(now).number - *input->read(before).number;
    EXPECT_FALSE(StatusChanged(before, now, moved + 0.01));
    EXPECT_TRUE(StatusChanged(before, now, moved - 0.01));
}
