/*
 * Checks the table that maps named parameters onto the bytes of the 64-byte parameter block, and
 * the functions that turn those bytes into text and back. The layout tests show that slots and
 * offsets fit together without overlap, and the row tests pin single entries and their texts. The
 * format and store tests then go through the table by name, so they depend on the lookup being
 * right. A store either changes just the parameter's own bytes or refuses and changes nothing.
 */
#include "model/ParameterTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using ::testing::ElementsAre;

namespace
{
// A block whose every byte differs from its neighbours and from what the
// stores below write, so a stray write shows.
ParameterBlock PatternBlock()
{
    ParameterBlock block{};
    // The cast keeps the low 8 bits. As 7 is odd, i * 7 gives a different low byte for each of the
    // 64 offsets: 0xA5, 0xA2 and so on.
    for (int i = 0; i < ParameterBlockSize; ++i)
        block[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    return block;
}

// Both ends are included, so Range(0, 43) has 44 values.
std::vector<int> Range(int first, int last)
{
    std::vector<int> values;
    for (int v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}

// The slot of the parameter named name; a name the table lacks fails the
// test and gives a slot outside the table, whose row is empty.
int SlotOf(const std::string& name)
{
    const std::optional<int> slot = FindParameterSlot(name);
    // This check does not stop the test, so a value must still be returned; -1 is a slot that
    // ParameterAt answers with the empty row.
    EXPECT_TRUE(slot) << "no parameter named \"" << name << '"';
    return slot.value_or(-1);
}

// The first slot past the table's rows.
int FirstEmptySlot()
{
    // The count equals the first empty slot only because the used slots start at 0 and have no
    // gaps, which the first layout test checks.
    return static_cast<int>(ParameterSlots().size());
}
} // namespace

TEST(ParameterTableLayout, UsesSlots0To43AndLeavesTheRestEmptyWithEmptyTexts)
{
    EXPECT_EQ(ParameterSlots(), Range(0, 43));
    // The first three are unused slots inside the table, the others lie outside it. Both kinds
    // must give the same empty row, so callers can look up a slot without checking its range.
    for (int slot : {44, 50, 63, -1, 64, 1000})
    {
        SCOPED_TRACE(slot);
        const ParameterDef& def = ParameterAt(slot);
        EXPECT_TRUE(def.IsEmpty());
        EXPECT_EQ(def.offset, 0);
        EXPECT_FALSE(def.listed);
        EXPECT_EQ(def.factor, 0.0);
        // The texts must be empty strings and not null pointers, so they can be shown without a
        // check.
        ASSERT_NE(def.name, nullptr);
        ASSERT_NE(def.description, nullptr);
        ASSERT_NE(def.unit, nullptr);
        EXPECT_STREQ(def.name, "");
        EXPECT_STREQ(def.description, "");
        EXPECT_STREQ(def.unit, "");
    }
}

TEST(ParameterTableLayout, CoversEveryBlockByteOnceExceptTheThreeUnusedOnes)
{
    // Counts how many parameters claim each byte: 2 would mean an overlap, 0 a gap. The 44
    // parameters cover 61 bytes, so 17 of them take two bytes.
    std::vector<int> owners(ParameterBlockSize, 0);
    for (int slot : ParameterSlots())
    {
        const ParameterDef& def = ParameterAt(slot);
        // These stop the test before a bad offset or size could index past the end of owners.
        ASSERT_TRUE(def.size == 1 || def.size == 2) << slot;
        ASSERT_GE(def.offset, 0) << slot;
        ASSERT_LE(def.offset + def.size, ParameterBlockSize) << slot;
        for (int i = 0; i < def.size; ++i)
            ++owners[static_cast<size_t>(def.offset + i)];
    }
    for (int offset = 0; offset < ParameterBlockSize; ++offset)
    {
        const bool unused = offset == 8 || offset == 12 || offset == 31;
        EXPECT_EQ(owners[static_cast<size_t>(offset)], unused ? 0 : 1) << "offset " << offset;
    }
}

TEST(ParameterTableLayout, OutputVoltageParameterNIsVoltageN)
{
    for (int n = 0; n < 8; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(OutputVoltageName(n), "Voltage " + std::to_string(n));
        const std::optional<int> slot = OutputVoltageParameter(n);
        ASSERT_TRUE(slot);
        const ParameterDef& def = ParameterAt(*slot);
        EXPECT_EQ(def.name, "Voltage " + std::to_string(n));
        // The eight voltages take one byte each, at offsets 52 to 59.
        EXPECT_EQ(def.offset, 52 + n);
        EXPECT_EQ(def.size, 1);
        EXPECT_EQ(def.type, ValueType::OutputVoltage);
        EXPECT_TRUE(def.listed);
    }
    // 8 is the first number past the last voltage; numbers out of range give no slot, not a
    // neighbouring parameter's.
    for (int n : {-1, 8, 10})
        EXPECT_EQ(OutputVoltageParameter(n), std::nullopt) << n;
}

TEST(ParameterTableLayout, ListsFortyParametersInSlotOrderAndHidesExactlyFour)
{
    const std::vector<int> listed = ListedParameterSlots();
    // 44 parameters less the four hidden ones.
    EXPECT_EQ(listed.size(), 40u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    std::vector<std::string> hidden;
    for (int slot : ParameterSlots())
        if (!ParameterAt(slot).listed)
            hidden.emplace_back(ParameterAt(slot).name);
    EXPECT_THAT(hidden,
                ElementsAre("Ignition Debounce", "Max. allowed VIN voltage", "Off-delay TIME 0", "Hard-off TIME 0"));
    // Hidden parameters stay in the table and can still be found by name; they are only left out
    // of the list.
    for (const char* name : {"Ignition Debounce", "Max. allowed VIN voltage", "Off-delay TIME 0", "Hard-off TIME 0"})
        EXPECT_FALSE(ParameterAt(SlotOf(name)).listed) << name;
}

TEST(ParameterTableRows, PlacementTypeAndFactorOfRowsWhoseOffsetsBreakTheOrder)
{
    struct Row
    {
        const char* name;
        int offset;
        int size;
        ValueType type;
        double factor;
    };
    // Offsets cannot be worked out by adding up sizes. Off-delay TIME 3 takes bytes 28 and 29, the
    // ignition cancel time sits at 30, 31 is unused, and Hard-off TIME 3 starts at 32. A changed
    // offset would make the program read and write another parameter's byte.
    const Row rows[] = {
        {"Ignition HIGH limit", 0, 1, ValueType::Decimal, 0.1558},
        {"Ignition Debounce", 2, 1, ValueType::Integer, 10},
        {"Automotive Mode: Ignition Cancel Time", 30, 1, ValueType::Integer, 1},
        {"Automotive Mode: Thump timeout", 14, 1, ValueType::Integer, 1},
        {"Min. VIN voltage deep discharge", 63, 1, ValueType::Decimal, 0.1558},
        {"PSW \"push-down\" time", 10, 2, ValueType::Integer, 10},
        {"Configuration flags", 13, 1, ValueType::Flags, 1},
        {"Off-delay TIME 3", 28, 2, ValueType::Duration, 1},
        {"Hard-off TIME 3", 32, 2, ValueType::Duration, 1},
        {"Off-delay TIME 7", 48, 2, ValueType::Duration, 1},
        {"UPS Mode: Shutdown Time", 46, 1, ValueType::Integer, 1},
        {"UPS Mode: VIn Good", 62, 1, ValueType::Decimal, 0.1558},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ParameterDef& def = ParameterAt(SlotOf(row.name));
        EXPECT_EQ(def.offset, row.offset);
        EXPECT_EQ(def.size, row.size);
        EXPECT_EQ(def.type, row.type);
        EXPECT_EQ(def.factor, row.factor); // exact: the double nearest 0.1558
    }
}

TEST(ParameterTableRows, TextsThatAreEasyToGetWrong)
{
    struct Text
    {
        const char* name;
        // A pointer to member picks which of the row's texts to compare, so names, descriptions
        // and units share one table and one loop.
        const char* ParameterDef::*field;
        // Being a std::string, it makes the comparison go by content and not by pointer.
        std::string expected;
    };
    // Texts are compared character by character, so spelling, a space at the end and line breaks
    // all count. Units are not uniform either: both "[s]" and "[sec]" occur.
    const Text texts[] = {
        {"PSW \"push-down\" time", &ParameterDef::name, "PSW \"push-down\" time"},
        {"Automotive Mode: Ignition Cancel Time", &ParameterDef::name, "Automotive Mode: Ignition Cancel Time"},
        {"Min. VIN voltage at startup", &ParameterDef::description, "Input voltage STARTUP ZONE treshold "},
        {"Min. VIN voltage while running", &ParameterDef::description, "Input voltage RUNNING ZONE treshold "},
        {"Max. allowed VIN voltage", &ParameterDef::description, "Input voltage, HIGH SHUTDOWN treshold [35V]"},
        {"Automotive Mode: Ignition Cancel Time", &ParameterDef::description,
         "After QUORREL \"boots\" in AUTOMOTIVE mode IGN is cancelled for this time"},
        {"ON Pulse delay", &ParameterDef::description, "Delay between output is ON and startup pulse is sent\n(v4.3+)"},
        {"Configuration flags", &ParameterDef::description,
         "Configuration flags: bit0=Regulator Enabled/Disabled(v2.0+)\nbit1=Power cycle On/Off(v2.1+)\n"
         "bit2=On pulse enable/disable bit3=Off pulse enable/disable(v3.1+)\nbit4=USB sense enable/disable(v4.0+)\n"
         "bit5=Ignition pulse enable/disable(v4.2+)"},
        {"Hard-off TIME 0", &ParameterDef::description,
         "Time Between PSW OFF to Output OFF,Hardware OFF in Time Configuration 0 (max. 17:59:59 or Never)"},
        {"UPS Mode: Ignition OFF", &ParameterDef::description,
         "PSU will be OFF if IGN<\"UPS Mode: Ignition OFF\" for \"UPS Mode: Ignition OFF time\" seconds"},
        {"Automotive Mode: Ignition Cancel Time", &ParameterDef::unit, "[sec]"},
        {"Delay before PSU startup", &ParameterDef::unit, "[s]"},
        {"ON Pulse delay", &ParameterDef::unit, "[s]"},
        {"UPS Mode: Ignition OFF time", &ParameterDef::unit, "[sec]"},
        {"Ignition Debounce", &ParameterDef::unit, "[ms]"},
        {"Regulator offset", &ParameterDef::unit, ""},
        {"Configuration flags", &ParameterDef::unit, ""},
        {"Max regulation step number", &ParameterDef::unit, ""},
        {"Off-delay TIME 5", &ParameterDef::unit, "[hh:mm:ss]"},
    };
    for (const Text& text : texts)
    {
        SCOPED_TRACE(text.name);
        EXPECT_EQ(ParameterAt(SlotOf(text.name)).*text.field, text.expected);
    }
}

TEST(ParameterTableRows, EachTimeRowNamesAndDescribesItsOwnConfiguration)
{
    for (int n = 0; n < 8; ++n)
    {
        SCOPED_TRACE(n);
        // Both rows of a pair end in the same words, and the number must match the row's own,
        // which catches a row copied without changing its number.
        const std::string tail = " in Time Configuration " + std::to_string(n) + " (max. 17:59:59 or Never)";
        const ParameterDef& offDelay = ParameterAt(SlotOf("Off-delay TIME " + std::to_string(n)));
        const ParameterDef& hardOff = ParameterAt(SlotOf("Hard-off TIME " + std::to_string(n)));
        EXPECT_EQ(offDelay.description, "Time between IGN OFF to PSW OFF impulse" + tail);
        EXPECT_EQ(hardOff.description, "Time Between PSW OFF to Output OFF,Hardware OFF" + tail);
    }
}

TEST(ParameterTableLookup, FindsSlotsByExactNameOnly)
{
    // Case, quotes and spaces at the end all count in a lookup.
    const std::pair<std::string, bool> cases[] = {
        {"Voltage 0", true},
        {"PSW \"push-down\" time", true},
        {"Hard-off TIME 0", true},
        {"UPS Mode: VIn Good", true},
        {"", false}, // empty slots have empty names but are not parameters
        {"voltage 0", false},
        {"Voltage 0 ", false},
        {"PSW push-down time", false},
    };
    for (const auto& [name, found] : cases)
    {
        SCOPED_TRACE('"' + name + '"');
        const std::optional<int> slot = FindParameterSlot(name);
        ASSERT_EQ(slot.has_value(), found);
        if (slot)
        {
            EXPECT_EQ(ParameterAt(*slot).name, name);
        }
    }
}

TEST(ParameterTableFormat, ShowsValuesFromTheBlock)
{
    struct Case
    {
        // Offset and value pairs, put into a block that is otherwise zero.
        std::vector<std::pair<int, uint8_t>> bytes;
        const char* name;
        std::string expected;
    };
    // Two-byte values have the high byte first: 0x01 0x2C is 300, times the factor 10 gives 3000,
    // and 0x0E 0x10 is 3600 seconds, or 01:00:00. 0xFFFF stands for Never. Decimals are rounded to
    // two places: 77 * 0.1558 = 11.9966 shows as 12.00. Flags show bit 7 first. Output voltages
    // run the other way, byte 51 giving 12.01 and byte 203 giving 5.01.
    const Case cases[] = {
        {{{10, 0x01}, {11, 0x2C}}, "PSW \"push-down\" time", "3000"},
        {{{13, 0x21}}, "Configuration flags", "00100001"},
        {{{20, 0xFF}, {21, 0xFF}}, "Off-delay TIME 1", "Never"},
        {{{20, 0x0E}, {21, 0x10}}, "Off-delay TIME 1", "01:00:00"},
        {{{0, 77}}, "Ignition HIGH limit", "12.00"},
        {{{2, 5}}, "Ignition Debounce", "50"},
        {{{52, 51}}, "Voltage 0", "12.01"},
        {{{59, 203}}, "Voltage 7", "5.01"},
        {{{63, 255}}, "Min. VIN voltage deep discharge", "39.73"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterBlock block{};
        for (const auto& [offset, value] : c.bytes)
            block[static_cast<size_t>(offset)] = value;
        EXPECT_EQ(FormatParameter(block, SlotOf(c.name)), c.expected);
    }
    // A block without zeros shows that the empty text comes from the slot having no parameter and
    // not from empty data.
    ParameterBlock full;
    full.fill(0x33);
    EXPECT_EQ(FormatParameter(full, FirstEmptySlot()), "");
}

TEST(ParameterTableStore, ChangesOnlyTheParametersOwnBytes)
{
    // A text for each type that reads back unchanged, so the stored bytes are
    // checked through the same table the panel shows them with.
    const auto textFor = [](const ParameterDef& def) -> std::string {
        // A new value type needs a case here with a text that survives being stored and formatted.
        // The voltages are therefore ones that a byte can hit exactly as shown.
        switch (def.type)
        {
        case ValueType::OutputVoltage:
            return "12.01";
        case ValueType::Decimal:
            return "12.00";
        case ValueType::Integer:
            // With factor 10 the text must be a multiple of 10 to come back unchanged: "70" is
            // stored as 7.
            return def.factor == 10 ? "70" : "7";
        case ValueType::Duration:
            return "01:00:00";
        case ValueType::Flags:
            return "00100001";
        default:
            return "?";
        }
    };
    const ParameterBlock original = PatternBlock();
    for (int slot : ParameterSlots())
    {
        SCOPED_TRACE(slot);
        const ParameterDef& def = ParameterAt(slot);
        // A fresh copy for each slot, so that one store's bytes cannot hide a stray write by the
        // next.
        ParameterBlock block = original;
        const std::string text = textFor(def);
        ASSERT_TRUE(StoreParameter(block, slot, text));
        EXPECT_EQ(FormatParameter(block, slot), text);
        for (int offset = 0; offset < ParameterBlockSize; ++offset)
        {
            // The parameter owns the bytes from offset up to, but not including, offset + size.
            if (offset < def.offset || offset >= def.offset + def.size)
            {
                EXPECT_EQ(block[static_cast<size_t>(offset)], original[static_cast<size_t>(offset)])
                    << "offset " << offset;
            }
        }
    }
}

TEST(ParameterTableStore, PutsTheHighByteFirstAndASingleByteAtTheOffset)
{
    ParameterBlock block = PatternBlock();
    // 3000 divided by the factor 10 is 300, or 0x012C.
    ASSERT_TRUE(StoreParameter(block, SlotOf("PSW \"push-down\" time"), "3000"));
    EXPECT_EQ(block[10], 0x01);
    EXPECT_EQ(block[11], 0x2C);

    // 17 * 3600 + 59 * 60 + 59 = 64799, or 0xFD1F. This is the longest time accepted and stays
    // below 0xFFFF, which is kept for Never.
    ASSERT_TRUE(StoreParameter(block, SlotOf("Off-delay TIME 1"), "17:59:59"));
    EXPECT_EQ(block[20], 0xFD);
    EXPECT_EQ(block[21], 0x1F);

    // The regulator offset sits at offset 9, right before the push-down
    // time's high byte: a size-1 store must not write a zero high byte anywhere.
    ASSERT_TRUE(StoreParameter(block, SlotOf("Regulator offset"), "7"));
    EXPECT_EQ(block[9], 7);
    // Still the high byte stored for the push-down time above.
    EXPECT_EQ(block[10], 0x01);
    EXPECT_EQ(block[8], PatternBlock()[8]);

    // "5" is accepted and stored as 203, the byte that is shown as 5.01: a voltage goes to a step
    // the byte can hold, so the text may read back slightly different.
    ASSERT_TRUE(StoreParameter(block, SlotOf("Voltage 0"), "5"));
    EXPECT_EQ(block[52], 203);
    EXPECT_EQ(block[53], PatternBlock()[53]);
}

TEST(ParameterTableStore, RefusalLeavesTheBlockUntouched)
{
    // 18:00:00 is one second past the longest time, and 1:00:00 lacks the second hour digit. 4.99
    // and 25.54 lie outside the voltage range, "102" has a digit that is not a bit, and 1e999 is
    // too large for a double.
    const std::pair<int, std::string> refused[] = {
        {SlotOf("Off-delay TIME 1"), "18:00:00"},
        {SlotOf("Off-delay TIME 1"), "1:00:00"},
        {SlotOf("Voltage 0"), "4.99"},
        {SlotOf("Voltage 0"), "25.54"},
        {SlotOf("Configuration flags"), ""},
        {SlotOf("Configuration flags"), "102"},
        {SlotOf("Ignition HIGH limit"), "1e999"},
        {FirstEmptySlot(), "1"}, // slots with no parameter
        {-1, "1"},
        {ParameterSlotCount, "1"},
    };
    for (const auto& [slot, text] : refused)
    {
        SCOPED_TRACE(slot);
        ParameterBlock block = PatternBlock();
        EXPECT_FALSE(StoreParameter(block, slot, text)) << '"' << text << '"';
        // Compares the whole block, so a store that wrote one byte before it noticed the error
        // would fail here.
        EXPECT_EQ(block, PatternBlock());
    }
}
