/*
 * Checks the table of status fields row by row: that keys, CSV columns and non-empty labels are
 * unique and lead back to their own row, that each row names exactly the report bytes its read
 * function uses, and that an example report gives the expected texts and numbers. Reading() builds
 * the input for the read functions, a 24-byte report plus an optional count of regulator steps,
 * which does not come from the report. ExampleStatus is shared by the tests and stays constant;
 * where bytes are varied, a copy is changed.
 */
#include "model/StatusFieldTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Pads a short report with zeros, so Reading({0x82}) is a whole report of type 0x82 with nothing
// set. Without a second argument the steps are absent, which is not the same as 0 steps.
StatusReading Reading(std::vector<uint8_t> bytes, std::optional<int> regulatorSteps = std::nullopt)
{
    bytes.resize(24, 0);
    return {HArray(static_cast<int32_t>(bytes.size()), bytes.data()), regulatorSteps};
}

// A status report with every field away from zero.
const std::vector<uint8_t> ExampleStatus = {0x82, 0xB6, 0xA5, 77,   90,   255,  0x14, 0x05, 0x80, 0x01, 3,    0xFF,
                                            0xFF, 0x0E, 0x10, 0x00, 0x3C, 0x01, 0x2C, 0x00, 0x3D, 0x00, 0x05, 0x83};

// Both parts have to agree, as a field may show a change in its text alone. Two absent numbers
// count as equal.
bool SameValue(const StatusValue& a, const StatusValue& b)
{
    return a.text == b.text && a.number == b.number;
}
} // namespace

TEST(StatusFieldTable, NamesAndLabelsAreUnique)
{
    std::set<std::string> keys;
    std::set<std::string> columns;
    std::set<std::string> labels;
    for (const StatusField& field : StatusFieldTable())
    {
        EXPECT_TRUE(keys.insert(field.key).second) << "key " << field.key;
        EXPECT_TRUE(columns.insert(field.csvColumn).second) << "CSV column " << field.csvColumn;
        // Fields may go without a label, and several empty ones would collide in the set, so only
        // real labels have to be unique.
        if (*field.label != '\0')
        {
            EXPECT_TRUE(labels.insert(field.label).second) << "label " << field.label;
        }
        // Compares addresses, not contents: the lookup has to return the table's own row, not a
        // copy.
        EXPECT_EQ(FindStatusField(field.key), &field);
        // An empty label finds nothing; otherwise the search would return whichever unlabelled row
        // came first.
        EXPECT_EQ(FindStatusFieldByLabel(field.label), *field.label == '\0' ? nullptr : &field) << field.key;
    }
    EXPECT_EQ(FindStatusField("no_such_field"), nullptr);
    EXPECT_THROW(ReadStatusField("no_such_field", Reading({0x82})), std::invalid_argument);
}

// Every byte of the report, set to every value over two different reports:
// a field changes with the bytes its row names and with no other.
TEST(StatusFieldTable, EachFieldIsReadFromTheBytesItsRowNames)
{
    // A byte may make no visible difference over one report and a clear one over the other, so a
    // change over either counts.
    const std::vector<uint8_t> bases[] = {std::vector<uint8_t>{0x82}, ExampleStatus};
    for (const StatusField& field : StatusFieldTable())
    {
        // Byte 0 stays as it is in the base, since it says what kind of report this is and no
        // field may name it.
        for (int byte = 1; byte < 24; ++byte)
        {
            bool changed = false;
            for (const std::vector<uint8_t>& base : bases)
            {
                // The steps are 7 before and after, so the field that shows them cannot seem to
                // depend on a byte.
                const StatusValue before = field.read(Reading(base, 7));
                for (int value = 0; value < 256; ++value)
                {
                    std::vector<uint8_t> bytes = base;
                    bytes.resize(24, 0);
                    bytes[static_cast<size_t>(byte)] = static_cast<uint8_t>(value);
                    changed = changed || !SameValue(field.read(Reading(bytes, 7)), before);
                }
            }
            // Fails both ways: when a field uses a byte its row leaves out, and when its row names
            // a byte that has no effect.
            EXPECT_EQ(changed, field.bytes.Has(byte)) << field.key << ", byte " << byte;
        }
        EXPECT_FALSE(field.bytes.Has(0)) << field.key << ": byte 0 is the report's type";
    }
}

TEST(StatusFieldTable, ValuesAsTextAndNumber)
{
    struct Case
    {
        const char* key;
        const char* text;
        // Empty for fields that are text only, and for a timer that shows "Never", which has no
        // number of seconds.
        std::optional<double> number;
        StatusFieldKind kind;
        const char* unit;
    };
    using K = StatusFieldKind;
    const Case cases[] = {
        {"title", "QUORREL ver: 4.3 mode: 02 (Script)", std::nullopt, K::Text, ""},
        {"firmware", "4.3", std::nullopt, K::Text, ""},
        {"mode_name", "Script", std::nullopt, K::Text, ""},
        {"voltage_in", "12.00", 12.0, K::Volts, "V"}, // the volts as shown, not 11.9966 of single precision
        {"ignition", "14.02", 14.02, K::Volts, "V"},
        {"voltage_out", "29.83", 29.83, K::Volts, "V"},
        {"vout_on", "off", 0, K::OnOff, ""},
        {"aux_on", "on", 1, K::OnOff, ""},
        {"power_switch_on", "on", 1, K::OnOff, ""},
        {"time_config", "5", 5, K::Number, ""},
        {"voltage_config", "5", 5, K::Number, ""},
        {"mode", "02", 2, K::Number, ""},
        {"dcdc_state", "a5", std::nullopt, K::Text, ""},
        {"output_flags", "00010100", 0x14, K::Flags, ""},
        {"pin_configuration", "00000101", 0x05, K::Flags, ""},
        {"voltage_flags", "10000000", 0x80, K::Flags, ""},
        {"timer_flags", "00000001", 0x01, K::Flags, ""},
        {"script_step", "3", 3, K::Number, ""},
        {"wait_timer", "Never", std::nullopt, K::Duration, "s"},
        {"vout_timer", "01:00:00", 3600, K::Duration, "s"},
        {"vaux_timer", "00:01:00", 60, K::Duration, "s"},
        {"power_switch_timer", "300", 300, K::Number, ""},
        {"off_delay_timer", "00:01:01", 61, K::Duration, "s"},
        {"hard_off_timer", "00:00:05", 5, K::Duration, "s"},
        {"regulator_steps", "42", 42, K::Number, ""},
    };
    const StatusReading reading = Reading(ExampleStatus, 42);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        const StatusField* field = FindStatusField(c.key);
        ASSERT_NE(field, nullptr);
        const StatusValue value = field->read(reading);
        EXPECT_EQ(value.text, c.text);
        EXPECT_EQ(value.number, c.number);
        EXPECT_EQ(field->kind, c.kind);
        EXPECT_EQ(std::string(field->unit), c.unit);
    }
    // The loop visits only the cases listed here, so a new row in the table would go unnoticed
    // without comparing the counts.
    EXPECT_EQ(std::size(cases), StatusFieldTable().size()) << "a field without a case here";
}

TEST(StatusFieldTable, RegulatorStepsComeFromTheirOwnQuery)
{
    const StatusField* steps = FindStatusField("regulator_steps");
    ASSERT_NE(steps, nullptr);
    EXPECT_FALSE(steps->FromStatusReport());
    const StatusValue undefined = steps->read(Reading(ExampleStatus));
    EXPECT_EQ(undefined.text, "undefined");
    EXPECT_EQ(undefined.number, std::nullopt);
    // Zero steps is an answer and shows as "0"; only a missing answer shows as "undefined".
    EXPECT_EQ(steps->read(Reading(ExampleStatus, 0)).text, "0");
    for (const StatusField& field : StatusFieldTable())
    {
        if (&field != steps)
        {
            EXPECT_TRUE(field.FromStatusReport()) << field.key;
        }
    }
}
