/*
 * Checks how a HID report descriptor is reduced to the input and output report lengths of each
 * top-level collection and a flag for report IDs. Hand-written descriptors pin the arithmetic and
 * the handling of cut or odd items, and random bytes check that the walk copes with whatever it is
 * given. The simulator's own descriptors go through the same parser, which ties the simulated
 * device to the lengths expected of a real one.
 */
#include "device/hid/linux/ReportDescriptor.h"
#include "sim/SimulatedReportDescriptor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
struct Case
{
    const char* what;
    std::vector<uint8_t> descriptor;
    // Both lengths count one byte for the report ID even when reports are unnumbered, so a
    // direction without reports has length 1.
    uint16_t inputLength;
    uint16_t outputLength;
    bool usesReportIds;
};
} // namespace

TEST(ReportDescriptor, LengthsAreTheLargestPayloadPlusTheIdByte)
{
    // An item's bits are report size times report count, added up per report ID and direction,
    // rounded up to bytes, plus one. Three 1-bit fields give 1 + 1 = 2. In the pop row, the first
    // input uses count 2 and the second the restored count 16, so 2 + 16 + 1 = 19. For two IDs
    // with 4 and 9 bytes, the larger gives 10.
    const Case cases[] = {
        {"numbered reports of 23 data bytes, as the power supply's",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                   // vendor page, application collection
          0x85, 0x82, 0x75, 0x08, 0x95, 0x17, 0x09, 0x01, 0x81, 0x02, // report 0x82: 23 bytes in
          0x85, 0xA2, 0x09, 0x01, 0x81, 0x02,                         // report 0xA2: 23 bytes in
          0x85, 0x81, 0x09, 0x01, 0x91, 0x02,                         // report 0x81: 23 bytes out
          0xC0},
         24,
         24,
         true},
        {"unnumbered 64-byte reports",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95,
          0x40, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0},
         65,
         65,
         false},
        {"fields of one report add up", {0x75, 0x08, 0x95, 0x0A, 0x81, 0x02, 0x95, 0x05, 0x81, 0x02}, 16, 1, false},
        {"bits round up to bytes", {0x75, 0x01, 0x95, 0x03, 0x81, 0x02}, 2, 1, false},
        {"the largest report counts, not the sum over ids",
         {0x75, 0x08, 0x85, 0x01, 0x95, 0x04, 0x81, 0x02, 0x85, 0x02, 0x95, 0x09, 0x81, 0x02},
         10,
         1,
         true},
        {"pop restores the pushed globals",
         {0x75, 0x08, 0x95, 0x10, 0xA4, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02},
         19,
         1,
         false},
        {"pop without push is ignored", {0xB4, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02}, 3, 1, false},
        {"four-byte item data", {0x77, 0x08, 0x00, 0x00, 0x00, 0x95, 0x01, 0x91, 0x02}, 1, 2, false},
        {"long items are skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02}, 5, 1, false},
        {"a cut long item ends the walk", {0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xFE, 0x05, 0x10, 0x81}, 5, 1, false},
        {"a cut short item ends the walk", {0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x95}, 5, 1, false},
        {"feature reports do not count", {0x75, 0x08, 0x95, 0x20, 0xB1, 0x02}, 1, 1, false},
        {"absurd sizes are capped",
         {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02},
         0xFFFF,
         1,
         false},
        {"empty", {}, 1, 1, false},
    };
    for (const auto& c : cases)
    {
        const ReportDescriptorSummary summary = ParseReportDescriptor(c.descriptor);
        // One entry is expected even for the empty descriptor and for rows that open no
        // collection, so callers can rely on a first entry.
        ASSERT_EQ(summary.collections.size(), 1u) << c.what;
        EXPECT_EQ(summary.collections[0].InputReportLength(), c.inputLength) << c.what;
        EXPECT_EQ(summary.collections[0].OutputReportLength(), c.outputLength) << c.what;
        EXPECT_EQ(summary.usesReportIds, c.usesReportIds) << c.what;
    }
}

TEST(ReportDescriptor, EachTopLevelCollectionHasLengthsOfItsOwn)
{
    // A 64-byte collection, then one with the power supply's 24-byte reports
    // (a nested collection inside it counts for it), then a stray report
    // outside any collection.
    const std::vector<uint8_t> descriptor = {
        0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08,                   // collection 1
        0x85, 0x01, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, // report 1: 63 bytes in and out
        0xC0, 0x09, 0x01, 0xA1, 0x01,                                           // collection 2
        0x85, 0x82, 0x95, 0x17, 0x09, 0x01, 0x81, 0x02,                         // report 0x82: 23 bytes in
        0xA1, 0x02, 0x85, 0xB2, 0x95, 0x03, 0x09, 0x01, 0x81, 0x02, 0xC0,       // nested: report 0xB2, 3 bytes in
        0x85, 0x81, 0x95, 0x17, 0x09, 0x01, 0x91, 0x02,                         // report 0x81: 23 bytes out
        0xC0, 0x85, 0x09, 0x95, 0x02, 0x81, 0x02,                               // outside: report 9, 2 bytes in
    };
    // The report size of 8 is set once, in collection 1, and must carry over into collection 2.
    // The nested collection's end must not close collection 2, or its output report would be lost.
    // Its 3-byte report is smaller than the 23-byte one and so leaves the length at 24.
    const ReportDescriptorSummary summary = ParseReportDescriptor(descriptor);
    // The stray report gets an entry of its own, last: 2 bytes plus the ID byte give 3, and with
    // no output the other length is 1.
    ASSERT_EQ(summary.collections.size(), 3u);
    EXPECT_EQ(summary.collections[0].InputReportLength(), 64);
    EXPECT_EQ(summary.collections[0].OutputReportLength(), 64);
    EXPECT_EQ(summary.collections[1].InputReportLength(), 24);
    EXPECT_EQ(summary.collections[1].OutputReportLength(), 24);
    EXPECT_EQ(summary.collections[2].InputReportLength(), 3);
    EXPECT_EQ(summary.collections[2].OutputReportLength(), 1);
}

TEST(ReportDescriptor, AnyBytesAreWalkedWithoutReadingPastTheEnd)
{
    // Each descriptor lives in a buffer of exactly its size, so a read past
    // the end is caught by the address sanitizer builds.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round)
    {
        // Lengths run from 0 to 47, so the empty descriptor comes up too.
        const size_t length = random() % 48;
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        const auto summary = ParseReportDescriptor(bytes);
        ASSERT_FALSE(summary.collections.empty());
        for (const CollectionReports& collection : summary.collections)
        {
            EXPECT_GE(collection.InputReportLength(), 1);
            EXPECT_GE(collection.OutputReportLength(), 1);
        }
    }
}

TEST(ReportDescriptor, TheSimulatedPowerSupplyShowsNumbered24ByteReportsInEitherLayout)
{
    for (const ReportLayout layout : {ReportLayout::Full, ReportLayout::Short})
    {
        // 23 is the number of data bytes; the ID byte makes it 24. Both layouts must give the same
        // lengths, so code that picks a device by length sees no difference between them.
        const ReportDescriptorSummary summary = ParseReportDescriptor(SimulatedReportDescriptor(23, layout));
        EXPECT_TRUE(summary.usesReportIds);
        ASSERT_EQ(summary.collections.size(), 1u);
        EXPECT_EQ(summary.collections[0].InputReportLength(), 24);
        EXPECT_EQ(summary.collections[0].OutputReportLength(), 24);
    }
}

TEST(ReportDescriptor, ADecoyWithLongerReportsShowsThem)
{
    // One data byte more than the power supply has, so the lengths become 25 and the two can be
    // told apart by length alone.
    const ReportDescriptorSummary summary = ParseReportDescriptor(SimulatedReportDescriptor(24));
    // at() throws on an empty list instead of reading past its end.
    EXPECT_EQ(summary.collections.at(0).InputReportLength(), 25);
    EXPECT_EQ(summary.collections.at(0).OutputReportLength(), 25);
}
