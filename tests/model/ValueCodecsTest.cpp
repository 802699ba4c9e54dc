/*
 * Checks the conversions between stored bytes and the texts people read and type, in both
 * directions: output voltage codes, scaled numbers, durations, flags and the "Never" value.
 * Parsed() and Refused() wrap ParseValue and Shown() wraps FormatValue, so that most cases are a
 * table row of text, type, size, factor and bytes. The later tests go below these to ReadNumber
 * and the single formatting functions, where the limits on length, range and locale are set.
 */
#include "model/ValueCodecs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace
{
struct Bytes
{
    uint8_t high;
    uint8_t low;
};

// Parses and returns {high, low}; fails the test if the parse is refused.
Bytes Parsed(std::string_view text, ValueType type, int size, double factor)
{
    // The filler shows up an output the parser did not write: it would come back as 0xAA and fail
    // the caller's comparison.
    Bytes out{0xAA, 0xAA};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works in void
    // functions only. After a failure the caller still gets the bytes.
    EXPECT_TRUE(ParseValue(text, type, size, factor, out.high, out.low)) << text;
    return out;
}

// Refusal also has a rule for the outputs: the high byte must be 0 afterwards, not what the caller
// had in it.
bool Refused(std::string_view text, ValueType type, int size, double factor)
{
    uint8_t high = 0xAA, low = 0xAA;
    const bool ok = ParseValue(text, type, size, factor, high, low);
    EXPECT_EQ(high, 0) << "outputs are cleared first";
    return !ok;
}

// The whole vector is taken as the field, so its length sets the size: one byte or two.
std::string Shown(std::vector<uint8_t> field, ValueType type, double factor)
{
    return FormatValue(field, 0, static_cast<int>(field.size()), type, factor);
}
} // namespace

TEST(OutputVoltage, CodeToVolts)
{
    // The tolerance is far below a hundredth, so the function itself has to round to two decimals.
    // Voltage falls as the code rises, and the codes above 203 still convert although
    // VoltsToOutputCode does not produce them.
    const std::pair<int, double> cases[] = {{0, 26.14},  {1, 25.53},  {2, 24.95},  {51, 12.01}, {52, 11.89},
                                            {100, 8.10}, {203, 5.01}, {204, 4.99}, {255, 4.27}};
    for (const auto& [code, volts] : cases)
        EXPECT_NEAR(OutputCodeToVolts(static_cast<uint8_t>(code)), volts, 1e-9) << code;
}

TEST(OutputVoltage, VoltsToCodeClampsAndRoundsUpToNextStep)
{
    // A voltage between two steps takes the higher one: 12.0 lies between code 52 (11.89) and code
    // 51 (12.01) and gives 51. Outside the range the result is held at 1 or 203, so 26.0 gives 1
    // and 4.99 gives 203.
    const std::pair<double, int> cases[] = {{12.0, 51}, {13.8, 38}, {5.0, 203}, {4.99, 203},
                                            {25.0, 1},  {25.53, 1}, {26.0, 1},  {-100.0, 203}};
    for (const auto& [volts, code] : cases)
        EXPECT_EQ(VoltsToOutputCode(volts), code) << volts;
}

TEST(OutputVoltage, EveryProducibleCodeSurvivesTheRoundTripThroughItsText)
{
    for (int code = 0; code <= 255; ++code)
    {
        const auto text = Shown({static_cast<uint8_t>(code)}, ValueType::OutputVoltage, 0);
        // Codes outside 1 to 203 come back as the nearest end: 0 stands for 26.14 V and returns as
        // 1, 204 stands for 4.99 V and returns as 203.
        const int expected = code == 0 ? 1 : code > 203 ? 203 : code;
        EXPECT_EQ(VoltsToOutputCode(OutputCodeToVolts(static_cast<uint8_t>(code))), expected) << code;
        // Only these codes have a text the parser accepts. Code 204 shows as 4.99, which is
        // refused when typed, though VoltsToOutputCode would clamp it.
        if (code >= 1 && code <= 203)
        {
            EXPECT_EQ(Parsed(text, ValueType::OutputVoltage, 1, 0).low, code) << text;
        }
    }
}

TEST(OutputVoltage, TypedText)
{
    // Typed voltages are limited to 5 through 25.53 and refused beyond, not clamped. The lower
    // limit is 5 itself, though its code 203 gives 5.01 V. Text after the number is ignored, as in
    // "12.0abc".
    EXPECT_EQ(Parsed("5", ValueType::OutputVoltage, 1, 0).low, 203);
    EXPECT_EQ(Parsed("25.53", ValueType::OutputVoltage, 1, 0).low, 1);
    EXPECT_EQ(Parsed("12.0abc", ValueType::OutputVoltage, 1, 0).low, 51);
    EXPECT_TRUE(Refused("4.99", ValueType::OutputVoltage, 1, 0));
    EXPECT_TRUE(Refused("25.54", ValueType::OutputVoltage, 1, 0));
    EXPECT_TRUE(Refused("1e999", ValueType::OutputVoltage, 1, 0));
}

TEST(ValueFormat, ShownTexts)
{
    struct Case
    {
        std::vector<uint8_t> field;
        ValueType type;
        double factor;
        const char* text;
    };
    // Two-byte fields are high byte first and are multiplied by the factor: 0x01 0x2C is 300,
    // shown as 3000 with factor 10. A field with all bits set means "Never" for the types that
    // have it, while one less is an ordinary value: 0xFFFE is 65534 seconds, or 18:12:14.
    const Case cases[] = {
        {{77}, ValueType::Decimal, 0.1558, "12.00"},
        {{87}, ValueType::Decimal, 0.1558, "13.55"},
        {{255}, ValueType::Decimal, 0.1558, "39.73"},
        {{5}, ValueType::Integer, 10, "50"},
        {{0x00, 0x32}, ValueType::Integer, 10, "500"},
        {{0x01, 0x2C}, ValueType::Integer, 10, "3000"},
        {{0x0E, 0x10}, ValueType::Duration, 1, "01:00:00"},
        {{0xFF, 0xFF}, ValueType::Duration, 1, "Never"},
        {{0xFF, 0xFE}, ValueType::Duration, 1, "18:12:14"},
        {{0x00, 0x00}, ValueType::Duration, 1, "00:00:00"},
        {{0xFF, 0xFF}, ValueType::IntegerOrNever, 10, "Never"},
        {{0xFF, 0xFE}, ValueType::IntegerOrNever, 10, "655340"},
        {{0xFF}, ValueType::IntegerOrNever, 1, "Never"},
        {{0xFE}, ValueType::IntegerOrNever, 1, "254"},
        {{0x05}, ValueType::Flags, 1, "00000101"},
        {{0x21}, ValueType::Flags, 1, "00100001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.field, c.type, c.factor), c.text) << c.text;
}

TEST(ValueFormat, SizeOtherThanOneIsTwoAndFieldsPastTheBufferReadFF)
{
    const uint8_t block[] = {0x00, 0x0E, 0x10};
    // Size 7 is taken as two bytes, 0x0E and 0x10, which make 3600 seconds.
    EXPECT_EQ(FormatValue(block, 1, 7, ValueType::Duration, 1), "01:00:00");
    EXPECT_EQ(FormatValue(block, 2, 2, ValueType::IntegerOrNever, 1), "4351"); // 0x10, then 0xFF past the end
    // The field starts right behind the last byte, so both of its bytes read as 0xFF and give
    // "Never".
    EXPECT_EQ(FormatValue(block, 3, 2, ValueType::Duration, 1), "Never");
}

TEST(ValueParse, NumbersAreRoundedHalvesUpClampedAndNeverNegative)
{
    struct Case
    {
        const char* text;
        ValueType type;
        int size;
        double factor;
        uint8_t high, low;
    };
    // The number is divided by the factor and then rounded: 13.5 / 0.1558 is 86.65 and gives 87,
    // 55 / 10 is 5.5 and gives 6. Results too big for the size become all ones, so 700000 with
    // factor 10 ends as the same bytes as "never". A duration is summed up in seconds: " 1:+2: 3"
    // is 3600 + 120 + 3 = 3723, or 0x0E8B. Of nine flag digits the last eight count.
    const Case cases[] = {
        {"12.00", ValueType::Decimal, 1, 0.1558, 0, 77},
        {"13.5", ValueType::Decimal, 1, 0.1558, 0, 87},
        {"54", ValueType::Integer, 1, 10, 0, 5},
        {"55", ValueType::Integer, 1, 10, 0, 6},
        {"3000", ValueType::Integer, 1, 10, 0, 255},
        {"-5", ValueType::Integer, 1, 10, 0, 0},
        {"abc", ValueType::Integer, 1, 10, 0, 0},
        {"1000000", ValueType::Integer, 2, 10, 0xFF, 0xFF},
        {"1e300", ValueType::Integer, 2, 1, 0xFF, 0xFF},
        {"NEVER", ValueType::IntegerOrNever, 2, 10, 0xFF, 0xFF},
        {"never", ValueType::IntegerOrNever, 1, 10, 0, 0xFF},
        {"700000", ValueType::IntegerOrNever, 2, 10, 0xFF, 0xFF},
        {"15", ValueType::IntegerOrNever, 2, 10, 0, 2},
        {"14", ValueType::IntegerOrNever, 2, 10, 0, 1},
        {"17:59:59", ValueType::Duration, 2, 1, 0xFD, 0x1F},
        {"never", ValueType::Duration, 2, 1, 0xFF, 0xFF},
        {"ab:cd:ef", ValueType::Duration, 2, 1, 0x00, 0x00},
        {"0a:00:00", ValueType::Duration, 2, 1, 0x00, 0x00},
        {" 1:+2: 3", ValueType::Duration, 2, 1, 0x0E, 0x8B},
        {"101", ValueType::Flags, 1, 1, 0, 5},
        {"100000001", ValueType::Flags, 1, 1, 0, 1},
    };
    for (const auto& c : cases)
    {
        const Bytes out = Parsed(c.text, c.type, c.size, c.factor);
        EXPECT_EQ(out.high, c.high) << c.text;
        EXPECT_EQ(out.low, c.low) << c.text;
    }
}

TEST(ValueParse, RefusedTexts)
{
    struct Case
    {
        const char* text;
        ValueType type;
    };
    // A typed duration ends at 17:59:59, although larger stored values can be shown. Numbers too
    // small for a normal double are refused like those too big, not taken as 0. Flags take the
    // digits 0 and 1 only, so even a trailing space is refused.
    const Case cases[] = {
        {"18:00:00", ValueType::Duration},
        {"1:00:00", ValueType::Duration},
        {"01-00-00", ValueType::Duration},
        {"00:60:00", ValueType::Duration},
        {"00:00:-1", ValueType::Duration},
        {" Never", ValueType::Duration},
        {"", ValueType::Duration},
        {"1e999", ValueType::Integer},
        {"-1e999", ValueType::Decimal},
        {"1e-400", ValueType::Integer},
        {"1e999", ValueType::IntegerOrNever},
        {"", ValueType::Flags},
        {"1e-320", ValueType::Integer},
        {"-1e-320", ValueType::Decimal},
        {"4.9e-324", ValueType::IntegerOrNever},
        {"1e-308", ValueType::Decimal},
        {"102", ValueType::Flags},
        {"10 ", ValueType::Flags},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Refused(c.text, c.type, 2, 1)) << '"' << c.text << '"';
    uint8_t high, low;
    EXPECT_FALSE(ParseValue("1", static_cast<ValueType>(4), 1, 1, high, low)) << "unassigned type number";
}

TEST(ValueParse, ARangeErrorDoesNotSpillIntoTheNextParse)
{
    uint8_t high, low;
    // The refusal must leave nothing behind. If range errors were judged by a state that outlives
    // the call, as errno does, the plain "12" that follows would be refused too.
    EXPECT_FALSE(ParseValue("1e999", ValueType::Integer, 1, 1, high, low));
    EXPECT_TRUE(ParseValue("12", ValueType::Integer, 1, 1, high, low));
    EXPECT_EQ(low, 12);
}

TEST(ReadNumber, OnlyTheFirstEightCharactersOfADecimalNumberCount)
{
    // Leading white space uses up the eight characters as well: six spaces leave room for "12",
    // seven only for its "1". Hexadecimal, "inf" and "nan" are not read as such; "0x1A" ends at
    // the x and gives 0. An exponent without digits is dropped, so "1e" is 1.
    const std::pair<const char*, double> cases[] = {
        {"12.5V", 12.5},
        {"  +3.25", 3.25},
        {"-.5", -0.5},
        {"1.", 1.0},
        {"1e3", 1000.0},
        {"1e", 1.0},
        {"2E+2x", 200.0},
        {"123456789", 12345678.0},
        {"1234567.9", 1234567.0},
        {"      12", 12.0},
        {"       12", 1.0},
        {"0x1A", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {".", 0.0},
        {"", 0.0},
        {"1.2.3", 1.2},
        {"\t7", 7.0},
    };
    for (const auto& [text, value] : cases)
    {
        const auto number = ReadNumber(text);
        ASSERT_TRUE(number.has_value()) << text;
        EXPECT_DOUBLE_EQ(*number, value) << '"' << text << '"';
    }
    // The exponent of an overflow must lie inside the window to count.
    EXPECT_FALSE(ReadNumber("1e999").has_value());
    // Underflow is a range error as well; a zero written small is still zero,
    // and the smallest normal double is still a number.
    EXPECT_FALSE(ReadNumber("1e-320").has_value());
    EXPECT_FALSE(ReadNumber("1e-400").has_value());
    // Comparing the optional with a number also fails when it is empty, so this proves both that
    // the text is accepted and that it gives 0.
    EXPECT_EQ(ReadNumber("0e-400"), 0.0);
    EXPECT_EQ(ReadNumber("0.00e-99"), 0.0);
    EXPECT_TRUE(ReadNumber("2.3e-308").has_value());
    // The first eight characters are "1234561e", so the exponent's digits are cut off and no
    // overflow arises.
    EXPECT_TRUE(ReadNumber("1234561e999").has_value());
}

TEST(ReadNumber, DoesNotDependOnTheProcessLocale)
{
    // A null locale only asks for the current one. The answer is copied at once, because the next
    // setlocale call may overwrite the string it points to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A failed call leaves the locale as it was, so the test can be skipped here without restoring
    // anything.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale installed";
    // German uses a decimal comma. A locale-bound reader would stop at the point and give 12, and
    // a locale-bound writer would print "12,50".
    EXPECT_DOUBLE_EQ(*ReadNumber("12.5"), 12.5);
    EXPECT_EQ(FormatDecimal(12.5f), "12.50");
    // The locale belongs to the whole process, so later tests would run in German without this.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextForms, FlagsWordDecimalDuration)
{
    EXPECT_EQ(FormatFlags(0x05), "00000101");
    EXPECT_EQ(FormatFlags(0x80), "10000000");
    EXPECT_EQ(FormatWord(0x01, 0x2C), "300");
    EXPECT_EQ(FormatWord(0xFF, 0xFF), "65535");
    // In single precision 0.58 is slightly below 0.58, so cutting off instead of rounding would
    // show 0.57.
    EXPECT_EQ(FormatDecimal(0.58f), "0.58");
    EXPECT_EQ(FormatDuration(0xFFFF), "Never");
    EXPECT_EQ(FormatDuration(3661), "01:01:01");
    bool ok = true;
    // The 0 returned for a refused text is also the value of "00000000", so only the flag tells
    // them apart.
    EXPECT_EQ(ParseFlags("", ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ParseFlags("11111111", ok), 0xFF);
    EXPECT_TRUE(ok);
}
