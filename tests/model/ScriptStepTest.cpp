/*
 * Checks the conversion between a 16-byte script step, stored four to a 64-byte block, and the
 * texts and choices shown on a panel. Most tests start from a view that encodes without complaint,
 * change one field or patch one stored byte, then encode, decode or do both. Encoding can refuse a
 * field with a message, and it can also rewrite the view it is given, so helpers that take the
 * view by value hide that change from the caller. Layout tests cover the addresses, and loops over
 * whole value ranges check that what is shown can be stored again unchanged.
 */
#include "model/ScriptStep.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// A block whose every byte differs from its neighbours, so a byte written to
// the wrong place or a step read from the wrong offset shows.
ScriptBlock PatternBlock()
{
    // The values run from 48 to 237 in steps of 3, so the 64 bytes all differ without wrapping.
    // They also form encodable steps: voltage codes stay within 1 to 203 and the high byte of a
    // duration stays below 0xFD, which lets a test decode a pattern step and write it back.
    ScriptBlock block{};
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0x30 + 3 * i);
    return block;
}

// Takes a position from 0 to 3 within the block, not a script index, and does not check it. A
// caller with a script index must reduce it modulo 4 first.
void PutStep(ScriptBlock& block, int positionInBlock, const ScriptStep& step)
{
    std::copy(step.begin(), step.end(), block.begin() + ScriptStepSize * positionInBlock);
}

ScriptStep StepAt(const ScriptBlock& block, int positionInBlock)
{
    ScriptStep step{};
    std::copy_n(block.begin() + ScriptStepSize * positionInBlock, ScriptStepSize, step.begin());
    return step;
}

// Step words are stored high byte first: 0x0E, 0x10 gives 14 * 256 + 16 = 3600.
uint16_t WordAt(const ScriptStep& step, int offset)
{
    return static_cast<uint16_t>(step[static_cast<size_t>(offset)] * 256 + step[static_cast<size_t>(offset) + 1]);
}

// A step the panel accepts as it stands.
ScriptStepView ValidView()
{
    // Each time differs from the others, so two swapped fields would store different bytes. The
    // global wait must not be zero here, or encoding would refuse the step.
    ScriptStepView view;
    view.voltage = "12.0";
    view.vOutT1Time = "00:00:10";
    view.vOutT2Time = "00:00:20";
    view.vAuxT1Time = "00:00:30";
    view.vAuxT2Time = "00:00:40";
    view.vPwsT1Time = "500";
    view.vPwsT2Time = "600";
    view.globalWaitTime = "00:01:00";
    return view;
}

// Encodes view as step 0 of a fresh block; the test fails if it is refused.
ScriptStep EncodeAccepted(ScriptStepView view)
{
    ScriptBlock block = PatternBlock();
    const ScriptEncodeResult result = EncodeScriptStep(view, block, 0);
    // EXPECT is used because ASSERT cannot return from a function with a result. After a refusal
    // the caller therefore carries on with whatever bytes the block holds.
    EXPECT_TRUE(result.Ok()) << result.message;
    return StepAt(block, 0);
}

// Returns the message without checking that there was a refusal; that check is the caller's
// comparison with the expected text.
std::string EncodeRefused(ScriptStepView view)
{
    ScriptBlock block = PatternBlock();
    return EncodeScriptStep(view, block, 0).message;
}

ScriptStepView DecodeStep(const ScriptStep& step)
{
    ScriptBlock block = PatternBlock();
    PutStep(block, 0, step);
    return DecodeScriptStep(block, 0);
}

// The member pointer lets one loop type into a different field on each pass, while the offset
// finds the first of the two bytes where that field is stored.
struct TextField
{
    const char* name;
    std::string ScriptStepView::*text;
    int offset;
    const char* refusal;
};

// These fields hold seconds typed as hh:mm:ss. The power switch fields have their own table
// because they take a plain number of milliseconds and follow other rules for rounding and
// refusal.
const TextField DurationFields[] = {
    {"VOutT1", &ScriptStepView::vOutT1Time, StepField::VOutT1Time, "Wrong timer: VOutT1!"},
    {"VOutT2", &ScriptStepView::vOutT2Time, StepField::VOutT2Time, "Wrong timer: VOutT2!"},
    {"VAuxT1", &ScriptStepView::vAuxT1Time, StepField::VAuxT1Time, "Wrong timer: VAuxT1!"},
    {"VAuxT2", &ScriptStepView::vAuxT2Time, StepField::VAuxT2Time, "Wrong timer: VAuxT2!"},
    {"GWT", &ScriptStepView::globalWaitTime, StepField::GlobalWaitTime, "Wrong timer: Global Wait Time!"},
};

const TextField PwsFields[] = {
    {"VPwsT1", &ScriptStepView::vPwsT1Time, StepField::VPwsT1Time, "Wrong timer: VPwsT1!"},
    {"VPwsT2", &ScriptStepView::vPwsT2Time, StepField::VPwsT2Time, "Wrong timer: VPwsT2!"},
};
} // namespace

// ---------------------------------------------------------------- layout

TEST(ScriptStepLayout, StepsLieInTheirBlocks)
{
    struct Case
    {
        int index;
        uint32_t blockAddress;
        int offset;
        uint32_t stepAddress;
    };
    // The block is index / 4 and the place in it index % 4. For index 59 that is block 14 and
    // place 3: 0x3C00 + 14 * 64 = 0x3F80, then 3 * 16 = 48 bytes further, 0x3FB0.
    const Case cases[] = {
        {0, 0x3C00, 0, 0x3C00},   // step 1
        {3, 0x3C00, 48, 0x3C30},  // step 4, last of the first block
        {4, 0x3C40, 0, 0x3C40},   // step 5 opens a new block
        {59, 0x3F80, 48, 0x3FB0}, // step 60
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ScriptBlockAddress(c.index), c.blockAddress);
        EXPECT_EQ(ScriptStepOffsetInBlock(c.index), c.offset);
        EXPECT_EQ(ScriptStepAddress(c.index), c.stepAddress);
    }
}

TEST(ScriptStepLayout, EveryStepHasItsOwnPlaceInScriptMemory)
{
    for (int i = 0; i < ScriptStepCount; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsScriptStepIndex(i));
        EXPECT_EQ(ScriptBlockAddress(i) % ScriptBlockSize, 0u);
        // Blocks are numbered from address 0, so the first script block is 0x3C00 / 64 = 240.
        EXPECT_EQ(ScriptBlockAddress(i) / ScriptBlockSize, 240u + static_cast<uint32_t>(i / 4));
        EXPECT_EQ(ScriptStepAddress(i), ScriptMemoryBase + 16u * static_cast<uint32_t>(i));
        // The last step begins at 0x3FB0 and ends exactly at 0x3FC0, so equality is allowed here.
        EXPECT_LE(ScriptStepAddress(i) + ScriptStepSize, 0x3FC0u); // never into the parameter block
    }
}

TEST(ScriptStepLayout, IndexesOutsideTheScriptNameTheNearestStep)
{
    struct Case
    {
        int index;
        int nearest;
    };
    // The index has to be limited before it is divided into block and place. 64 % 4 is 0 although
    // the nearest step, 59, sits at place 3, and -1 % 4 is -1 in C++, which would give an offset
    // before the block.
    const Case cases[] = {{-1, 0}, {-4, 0}, {INT_MIN, 0}, {60, 59}, {64, 59}, {INT_MAX, 59}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_FALSE(IsScriptStepIndex(c.index));
        EXPECT_EQ(ScriptBlockAddress(c.index), ScriptBlockAddress(c.nearest));
        EXPECT_EQ(ScriptStepOffsetInBlock(c.index), ScriptStepOffsetInBlock(c.nearest));
        // Without the limit, index 60 would come out as 0x3FC0, the first address of the parameter
        // block.
        EXPECT_LT(ScriptStepAddress(c.index), 0x3FC0u);

        // Decoding and encoding stay on the same 16 bytes of the block.
        ScriptBlock block = PatternBlock();
        EXPECT_EQ(DecodeScriptStep(block, c.index), DecodeScriptStep(block, c.nearest));
        ScriptBlock viaOutOfRange = PatternBlock();
        ScriptBlock viaNearest = PatternBlock();
        ScriptStepView view = ValidView();
        ASSERT_TRUE(EncodeScriptStep(view, viaOutOfRange, c.index).Ok());
        ASSERT_TRUE(EncodeScriptStep(view, viaNearest, c.nearest).Ok());
        // Comparing whole blocks also catches a byte written outside the chosen step.
        EXPECT_EQ(viaOutOfRange, viaNearest);
    }
}

// ---------------------------------------------------------------- flags

TEST(ScriptStepFlags, EachControlOwnsItsBit)
{
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so a row can carry the
        // change it makes to the view.
        void (*set)(ScriptStepView&);
        uint8_t flags;
    };
    const Case cases[] = {
        {"VOutT1", [](ScriptStepView& v) { v.vOutT1State = StateItemOn; }, 0x80},
        {"VOutT2", [](ScriptStepView& v) { v.vOutT2State = StateItemOn; }, 0x40},
        {"VAuxT1", [](ScriptStepView& v) { v.vAuxT1State = StateItemOn; }, 0x20},
        {"VAuxT2", [](ScriptStepView& v) { v.vAuxT2State = StateItemOn; }, 0x10},
        {"VPwsT1", [](ScriptStepView& v) { v.vPwsT1State = StateItemOn; }, 0x08},
        {"VPwsT2", [](ScriptStepView& v) { v.vPwsT2State = StateItemOn; }, 0x04},
        {"repeat", [](ScriptStepView& v) { v.repeatFromFirst = true; }, 0x02},
        {"play next", [](ScriptStepView& v) { v.playNextStep = true; }, 0x01},
        {"nothing", [](ScriptStepView&) {}, 0x00},
        {"everything",
         [](ScriptStepView& v) {
             v.vOutT1State = v.vOutT2State = v.vAuxT1State = StateItemOn;
             v.vAuxT2State = v.vPwsT1State = v.vPwsT2State = StateItemOn;
             v.repeatFromFirst = v.playNextStep = true;
         },
         0xFF},
        // Only item 1 means ON: no selection or an unexpected item stores OFF.
        {"unselected and stray items",
         [](ScriptStepView& v) {
             v.vOutT1State = -1;
             v.vOutT2State = 2;
             v.vAuxT1State = INT_MAX;
         },
         0x00},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptStepView view = ValidView();
        c.set(view);
        const ScriptStep step = EncodeAccepted(view);
        EXPECT_EQ(step[StepField::StepFlags], c.flags);

        // And back: the decoded view sets the same controls.
        ScriptStepView expected = ValidView();
        // Rows that store 0x00 cannot come back as typed: an item of -1 or 2 is stored as OFF and
        // decodes to the same item as an untouched view. The expected view is therefore left alone
        // for them.
        if (c.flags != 0)
            c.set(expected);
        const ScriptStepView decoded = DecodeStep(step);
        EXPECT_EQ(decoded.vOutT1State, expected.vOutT1State);
        EXPECT_EQ(decoded.vOutT2State, expected.vOutT2State);
        EXPECT_EQ(decoded.vAuxT1State, expected.vAuxT1State);
        EXPECT_EQ(decoded.vAuxT2State, expected.vAuxT2State);
        EXPECT_EQ(decoded.vPwsT1State, expected.vPwsT1State);
        EXPECT_EQ(decoded.vPwsT2State, expected.vPwsT2State);
        EXPECT_EQ(decoded.repeatFromFirst, expected.repeatFromFirst);
        EXPECT_EQ(decoded.playNextStep, expected.playNextStep);
    }
}

TEST(ScriptStepFlags, EveryFlagsByteSurvivesDecodeAndEncode)
{
    // Patches the flags straight into the stored byte and compares the whole step, so a flag that
    // disturbed another field on the way through the view would show as well.
    for (int flags = 0; flags <= 0xFF; ++flags)
    {
        SCOPED_TRACE(flags);
        ScriptStep step = EncodeAccepted(ValidView());
        step[StepField::StepFlags] = static_cast<uint8_t>(flags);
        EXPECT_EQ(EncodeAccepted(DecodeStep(step)), step);
    }
}

// ---------------------------------------------------------------- whole steps

TEST(ScriptStepCodec, DecodesEveryFieldFromItsBytes)
{
    // 0x95 is 0x80 + 0x10 + 0x04 + 0x01, the four flags named beside it. 0xFD1F is 64799 seconds,
    // one below 18 hours, and 0xFFFE in a power switch field is 65534 * 10 = 655340 ms.
    const ScriptStep step = {
        0x95,       // VOutT1, VAuxT2, VPwsT2 on; play next step
        51,         // 12.01 V
        0x0E, 0x10, // 01:00:00
        0xFF, 0xFF, // Never
        0x00, 0x01, // 00:00:01
        0xFD, 0x1F, // 17:59:59
        0x01, 0x2C, // 300 units of 10 ms
        0xFF, 0xFE, // 65534 units
        0x00, 0x3C, // 00:01:00
    };
    // Fields not set below keep their defaults. Among them is the skip mark, which must stay off
    // because the stored wait is 60 seconds and not zero.
    ScriptStepView expected;
    expected.vOutT1State = StateItemOn;
    expected.vAuxT2State = StateItemOn;
    expected.vPwsT2State = StateItemOn;
    expected.playNextStep = true;
    expected.voltage = "12.01";
    expected.vOutT1Time = "01:00:00";
    expected.vOutT2Time = "Never";
    expected.vAuxT1Time = "00:00:01";
    expected.vAuxT2Time = "17:59:59";
    expected.vPwsT1Time = "3000";
    expected.vPwsT2Time = "655340";
    expected.globalWaitTime = "00:01:00";

    EXPECT_EQ(DecodeStep(step), expected);
    ScriptStepView typed = expected;
    typed.voltage = "12.0"; // the step at or above 12 V is the 12.01 V one
    EXPECT_EQ(EncodeAccepted(typed), step);
}

TEST(ScriptStepCodec, EachStepOfABlockIsReadAndWrittenInItsOwnPlace)
{
    // Covers the four places of the first block, the first place of the next one and the last two
    // steps of the script.
    for (const int index : {0, 1, 2, 3, 4, 58, 59})
    {
        SCOPED_TRACE(index);
        const int position = index % ScriptStepsPerBlock;
        ScriptBlock block = PatternBlock();
        ScriptStep mine = StepAt(block, position);
        // Pattern bytes are multiples of 3 and 100 is not, so reading the voltage from a wrong
        // place cannot give 8.10 by chance.
        mine[StepField::VOutCode] = 100; // 8.10 V, a code the pattern holds nowhere
        mine[StepField::GlobalWaitTime] = 0x00;
        mine[StepField::GlobalWaitTime + 1] = 0x07;
        PutStep(block, position, mine);
        // Taken after the edited step is in place, so the neighbours are compared with their state
        // just before encoding.
        const ScriptBlock before = block;

        ScriptStepView view = DecodeScriptStep(block, index);
        EXPECT_EQ(view.voltage, "8.10");
        EXPECT_EQ(view.globalWaitTime, "00:00:07");

        view.globalWaitTime = "00:00:09";
        ASSERT_TRUE(EncodeScriptStep(view, block, index).Ok());
        for (int other = 0; other < ScriptStepsPerBlock; ++other)
        {
            if (other != position)
            {
                EXPECT_EQ(StepAt(block, other), StepAt(before, other)) << "neighbour " << other;
            }
        }
        // Going from 7 to 9 seconds may change just the low byte of the wait. The other 15 bytes,
        // pattern values among them, have to survive the trip through text.
        ScriptStep expected = mine;
        expected[StepField::GlobalWaitTime + 1] = 0x09;
        EXPECT_EQ(StepAt(block, position), expected);
    }
}

TEST(ScriptStepCodec, ARefusedStepLeavesTheBlockAsItWas)
{
    ScriptBlock block = PatternBlock();
    ScriptStepView view = ValidView();
    view.globalWaitTime = "bad"; // refused last, after every other field was stored
    EXPECT_EQ(EncodeScriptStep(view, block, 2).message, "Wrong timer: Global Wait Time!");
    EXPECT_EQ(block, PatternBlock());
}

TEST(ScriptStepCodec, TheFirstRefusedFieldInPanelOrderWins)
{
    struct Bad
    {
        std::string ScriptStepView::*text;
        const char* typed;
        const char* message;
    };
    // The rows follow the order in which encoding checks the fields, and the loops below rely on
    // it. The power switch rows need 1e999 because a word such as "bad" is read there as 0 and
    // accepted.
    const Bad order[] = {
        {&ScriptStepView::voltage, "4.99", "Wrong voltage!"},
        {&ScriptStepView::vOutT1Time, "bad", "Wrong timer: VOutT1!"},
        {&ScriptStepView::vOutT2Time, "bad", "Wrong timer: VOutT2!"},
        {&ScriptStepView::vAuxT1Time, "bad", "Wrong timer: VAuxT1!"},
        {&ScriptStepView::vAuxT2Time, "bad", "Wrong timer: VAuxT2!"},
        {&ScriptStepView::vPwsT1Time, "1e999", "Wrong timer: VPwsT1!"}, // beyond a double
        {&ScriptStepView::vPwsT2Time, "1e999", "Wrong timer: VPwsT2!"},
        {&ScriptStepView::globalWaitTime, "bad", "Wrong timer: Global Wait Time!"},
        {&ScriptStepView::globalWaitTime, "00:00:00", "Global Wait Time cannot be 0!"},
    };
    for (size_t first = 0; first < std::size(order); ++first)
    {
        SCOPED_TRACE(order[first].message);
        ScriptStepView alone = ValidView();
        alone.*order[first].text = order[first].typed;
        EXPECT_EQ(EncodeRefused(alone), order[first].message);

        for (size_t later = first + 1; later < std::size(order); ++later)
        {
            // The last two rows both type into the global wait, so the second would overwrite the
            // first instead of adding another bad field.
            if (order[later].text == order[first].text)
                continue;
            SCOPED_TRACE(order[later].message);
            ScriptStepView both = alone;
            both.*order[later].text = order[later].typed;
            EXPECT_EQ(EncodeRefused(both), order[first].message);
        }
    }
}

// ---------------------------------------------------------------- skip

TEST(ScriptStepSkip, TickedExactlyWhenTheWaitIsZero)
{
    struct Case
    {
        uint8_t high, low;
        const char* shown;
        bool skip;
    };
    // 0x0100 is 256 seconds, or 00:04:16. This row has a zero low byte, so a test of that byte
    // alone would wrongly tick the skip mark.
    const Case cases[] = {
        {0x00, 0x00, "00:00:00", true},
        {0x00, 0x01, "00:00:01", false},
        {0x01, 0x00, "00:04:16", false},
        {0xFF, 0xFF, "Never", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown);
        // The wait is patched into the stored bytes because a view with a typed wait of zero is
        // refused unless the skip mark is set.
        ScriptStep step = EncodeAccepted(ValidView());
        step[StepField::GlobalWaitTime] = c.high;
        step[StepField::GlobalWaitTime + 1] = c.low;
        const ScriptStepView view = DecodeStep(step);
        EXPECT_EQ(view.globalWaitTime, c.shown);
        EXPECT_EQ(view.skipThisStep, c.skip);
    }
}

TEST(ScriptStepSkip, ASkippedStepStoresNoWaitWhateverWasTyped)
{
    // Covers texts that would be refused without the skip mark, such as "garbage" and "18:00:00",
    // and texts that would otherwise store a non-zero wait, such as "Never" and "00:05:00".
    for (const char* typed : {"garbage", "", "Never", "18:00:00", "00:05:00"})
    {
        SCOPED_TRACE(typed);
        ScriptStepView view = ValidView();
        view.skipThisStep = true;
        view.globalWaitTime = typed;
        ScriptBlock block = PatternBlock();
        // Calls the encoder directly instead of through EncodeAccepted, which works on a copy: the
        // rewritten wait text checked below would be lost.
        ASSERT_TRUE(EncodeScriptStep(view, block, 0).Ok());
        const ScriptStep step = StepAt(block, 0);
        EXPECT_EQ(WordAt(step, StepField::GlobalWaitTime), 0);
        EXPECT_EQ(view.globalWaitTime, "00:00:00"); // the panel shows what was stored
        EXPECT_TRUE(DecodeStep(step).skipThisStep);
    }
}

TEST(ScriptStepSkip, ASkippedStepStillChecksItsOtherFields)
{
    ScriptStepView view = ValidView();
    view.skipThisStep = true;
    view.globalWaitTime = "garbage";
    view.voltage = "30";
    ScriptBlock block = PatternBlock();
    EXPECT_EQ(EncodeScriptStep(view, block, 0).message, "Wrong voltage!");
    // The wait text is rewritten only when encoding gets that far, so a refusal on the voltage
    // must leave it as typed.
    EXPECT_EQ(view.globalWaitTime, "garbage"); // the encoding stopped before it reached the wait

    view.voltage = "12";
    // This is the last field checked before the wait, so with it bad the refusal shows that the
    // skip mark excuses nothing but the wait itself.
    view.vPwsT2Time = "1e999";
    EXPECT_EQ(EncodeRefused(view), "Wrong timer: VPwsT2!");
}

// ---------------------------------------------------------------- times

TEST(ScriptStepTimes, TypedDurations)
{
    struct Case
    {
        const char* typed;
        bool accepted;
        uint16_t stored;
    };
    // A duration needs exactly eight characters with colons in place, hours up to 17 and minutes
    // and seconds up to 59. The largest is 17 * 3600 + 59 * 60 + 59 = 64799. "Never" ignores case
    // but not surrounding spaces, and stores 0xFFFF.
    const Case cases[] = {
        {"Never", true, 0xFFFF},
        {"never", true, 0xFFFF},
        {"NEVER", true, 0xFFFF},
        {" Never", false, 0},
        {"Never ", false, 0},
        {"17:59:59", true, 64799},
        {"01:00:00", true, 3600},
        {"00:00:01", true, 1},
        {"18:00:00", false, 0},
        {"00:60:00", false, 0},
        {"00:00:60", false, 0},
        {"-1:00:00", false, 0},
        {"1:00:00", false, 0}, // seven characters
        {"00-00-00", false, 0},
        {"00:00:005", false, 0},
        {"0a:00:02", true, 2}, // a field ends at its first
                               // non-digit
        {"ab:cd:05", true, 5}, // no digits read as 0
    };
    // The global wait can share these rows because none of the accepted ones stores zero, which it
    // alone would refuse.
    for (const TextField& field : DurationFields)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(field.name) + " " + c.typed);
            ScriptStepView view = ValidView();
            view.*field.text = c.typed;
            if (!c.accepted)
            {
                EXPECT_EQ(EncodeRefused(view), field.refusal);
                continue;
            }
            const ScriptStep step = EncodeAccepted(view);
            EXPECT_EQ(WordAt(step, field.offset), c.stored);
        }
}

TEST(ScriptStepTimes, ATimerOfZeroIsAcceptedButAWaitOfZeroIsNot)
{
    // "0a:00:00" also reads as zero, which shows that the wait is judged by its value and not by
    // comparing the text with "00:00:00".
    for (const char* zero : {"00:00:00", "0a:00:00"})
    {
        SCOPED_TRACE(zero);
        for (const TextField& field : DurationFields)
        {
            SCOPED_TRACE(field.name);
            ScriptStepView view = ValidView();
            view.*field.text = zero;
            if (field.offset == StepField::GlobalWaitTime)
            {
                EXPECT_EQ(EncodeRefused(view), "Global Wait Time cannot be 0!");
                continue;
            }
            EXPECT_EQ(WordAt(EncodeAccepted(view), field.offset), 0);
        }
    }
}

TEST(ScriptStepTimes, StoredDurationsBeyondTheTypableRangeShowButAreRefusedUnchanged)
{
    struct Case
    {
        uint16_t stored;
        const char* shown;
    };
    // These counts lie between the largest typable duration, 64799, and the Never pattern, 65535.
    // For example, 65000 is 18 hours plus 200 seconds, shown as 18:03:20. Decoding must show them
    // as they are, yet encoding the same text fails on the limit of 17 hours.
    const Case cases[] = {{64800, "18:00:00"}, {65000, "18:03:20"}, {65534, "18:12:14"}};
    for (const TextField& field : DurationFields)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(field.name) + " " + c.shown);
            ScriptStep step = EncodeAccepted(ValidView());
            step[static_cast<size_t>(field.offset)] = static_cast<uint8_t>(c.stored >> 8);
            step[static_cast<size_t>(field.offset) + 1] = static_cast<uint8_t>(c.stored & 0xFF);
            const ScriptStepView view = DecodeStep(step);
            EXPECT_EQ(view.*field.text, c.shown);
            EXPECT_EQ(EncodeRefused(view), field.refusal);
        }
}

TEST(ScriptStepTimes, EveryTypableDurationSurvivesDecodeAndEncode)
{
    ScriptStep step = EncodeAccepted(ValidView());
    // Starts at 1 because a stored zero decodes as a skipped step, which other tests cover.
    for (uint32_t seconds = 1; seconds <= 64799; ++seconds)
    {
        step[StepField::GlobalWaitTime] = static_cast<uint8_t>(seconds >> 8);
        step[StepField::GlobalWaitTime + 1] = static_cast<uint8_t>(seconds & 0xFF);
        ScriptStepView view = DecodeStep(step);
        ScriptBlock block{};
        const ScriptEncodeResult result = EncodeScriptStep(view, block, 0);
        // Stops at the first mismatch, so a broken conversion does not report tens of thousands of
        // failures.
        if (!result.Ok() || StepAt(block, 0) != step)
        {
            ADD_FAILURE() << seconds << " seconds shown as " << view.globalWaitTime << ": " << result.message;
            return;
        }
    }
}

TEST(ScriptStepTimes, PowerSwitchTimesCountTensOfMilliseconds)
{
    struct Case
    {
        const char* typed;
        uint16_t stored;
        const char* shownAfter;
    };
    // The typed number is divided by 10 and rounded: 15 becomes 2 and shows as 20, 14 becomes 1.
    // Text after the number is ignored, and no number or a negative one stores 0. At the top,
    // 655344 gives 65534, but 655345 gives 65534.5 and rounds up to 65535. Larger values stay at
    // 65535 instead of wrapping round.
    const Case cases[] = {
        {"15", 2, "20"}, // halves round up
        {"14", 1, "10"},
        {"-5", 0, "0"},
        {"abc", 0, "0"},
        {"3000", 300, "3000"},
        {"12.5ms", 1, "10"},
        {"655340", 65534, "655340"},
        {"655344", 65534, "655340"},
        {"655345", 65535, "Never"}, // rounds onto the "Never" pattern
        {"655350", 65535, "Never"},
        {"99999999", 65535, "Never"},
        {"Never", 65535, "Never"},
        {"nEvEr", 65535, "Never"},
    };
    for (const TextField& field : PwsFields)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(field.name) + " " + c.typed);
            ScriptStepView view = ValidView();
            view.*field.text = c.typed;
            const ScriptStep step = EncodeAccepted(view);
            EXPECT_EQ(WordAt(step, field.offset), c.stored);
            // The panel shows the stored count times 10, so the text after decoding can differ
            // from what was typed.
            EXPECT_EQ(DecodeStep(step).*field.text, c.shownAfter);
        }
}

// ---------------------------------------------------------------- voltage

TEST(ScriptStepVoltage, TypedVoltages)
{
    struct Case
    {
        const char* typed;
        bool accepted;
        uint8_t code;
    };
    // Higher codes mean lower voltages, and code 1 is the top at 25.53 V. Encoding takes the
    // largest code whose voltage is not below the typed one. Trailing text is ignored, but text
    // without a number is refused, unlike in the power switch fields, where it stores 0.
    const Case cases[] = {
        {"25.53", true, 1},    {"25.54", false, 0}, {"5", true, 203},
        {"4.99", false, 0},    {"12.5V", true, 47}, // 12.52 V, the lowest step at or above
        {"12.0abc", true, 51}, {"", false, 0},      {"volts", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        ScriptStepView view = ValidView();
        view.voltage = c.typed;
        if (!c.accepted)
        {
            EXPECT_EQ(EncodeRefused(view), "Wrong voltage!");
            continue;
        }
        EXPECT_EQ(EncodeAccepted(view)[StepField::VOutCode], c.code);
    }
}

TEST(ScriptStepVoltage, CodesOutsideTheTypableRangeShowButAreRefused)
{
    struct Case
    {
        uint8_t code;
        const char* shown;
    };
    // Codes 0 and 204 sit just outside the typable range of 1 to 203. The row for 230 has no
    // expected text, so it checks the refusal alone.
    const Case cases[] = {{0, "26.14"}, {204, "4.99"}, {230, nullptr}, {255, "4.27"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.code));
        ScriptStep step = EncodeAccepted(ValidView());
        step[StepField::VOutCode] = c.code;
        const ScriptStepView view = DecodeStep(step);
        if (c.shown != nullptr)
        {
            EXPECT_EQ(view.voltage, c.shown);
        }
        // The decoded text goes back as it was shown: 26.14 is above the highest voltage that can
        // be typed and 4.99 is below the lowest, 5 V.
        EXPECT_EQ(EncodeRefused(view), "Wrong voltage!");
    }
}

// The shown voltage has two decimals, while encoding looks for a step at or above the text. A text
// rounded up past the real step could then land on the neighbouring code, so each code from 1 to
// 203 is checked, such as 51 shown as 12.01 and stored as 51 again.
TEST(ScriptStepVoltage, EveryTypableCodeSurvivesDecodeAndEncode)
{
    ScriptStep step = EncodeAccepted(ValidView());
    for (int code = 1; code <= 203; ++code)
    {
        SCOPED_TRACE(code);
        step[StepField::VOutCode] = static_cast<uint8_t>(code);
        EXPECT_EQ(EncodeAccepted(DecodeStep(step))[StepField::VOutCode], code);
    }
}
