// The events told from one status reading to the next, without a device or
// a broker: a table of steps, each with the events it must raise.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt/EventDetector.h"
#include "sim/SimulatedPowerSupply.h"

namespace
{
using nlohmann::json;

// The simulated supply's factory limits, as the block holds them (counts of
// 0.1558 V, so the factory's round figures come out a little off): ignition
// on above 11.53 V, off below 9.97 V; input at startup 11.06, running 10.44,
// highest 35.06, deep discharge 11.84.
EventThresholds FactoryThresholds()
{
    // The limits pass through ReadEventThresholds instead of being typed in, so the tests run on
    // what it makes of a parameter block. A count of 64, for example, is 9.9712 V and comes out as
    // 9.97.
    return ReadEventThresholds(SimulatedPowerSupply::FactoryParameters());
}

// The mode defaults suit steps that are about voltages alone. Once a step has moved the detector
// to mode 3, the following ones must pass 3 and "UPS" as well, or falling back to the default
// would raise a mode event of its own.
EventInputs Inputs(double ignition, double input, int mode = 1, const char* modeName = "Automotive")
{
    return {ignition, input, mode, modeName};
}
} // namespace

TEST(EventDetectorTest, ThresholdsComeFromTheParameterBlock)
{
    const EventThresholds thresholds = FactoryThresholds();
    EXPECT_DOUBLE_EQ(thresholds.ignitionHigh, 11.53);
    EXPECT_DOUBLE_EQ(thresholds.ignitionLow, 9.97);
    // Stops the test on a wrong size, since the loop below indexes four entries. Their order
    // matters too: it is the order in which one reading that crosses several limits raises its
    // events.
    ASSERT_EQ(thresholds.input.size(), 4u);
    const std::pair<const char*, double> expected[] = {{"Min. VIN voltage at startup", 11.06},
                                                       {"Min. VIN voltage while running", 10.44},
                                                       {"Max. allowed VIN voltage", 35.06},
                                                       {"Min. VIN voltage deep discharge", 11.84}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(thresholds.input[i].name, expected[i].first);
        EXPECT_DOUBLE_EQ(thresholds.input[i].volts, expected[i].second);
    }
}

// One detector goes through the whole table, so each step starts from where the one before left
// it, and moving or dropping a step changes what later ones must raise. Ignition is held between
// two limits, while an input limit is a single figure with a margin around it.
TEST(EventDetectorTest, EachStepRaisesWhatChanged)
{
    // The margin is 0.1 V. Under the 11.84 V limit, 11.75 is only 0.09 below and raises nothing,
    // while 11.65 is 0.19 below and does. At 10.2 V the input is also clear of 11.06 and 10.44,
    // giving two events; deep discharge is already below and is not told again.
    EventDetector detector(0.1);
    // These fields must reappear in the "found" event beside "event" and "state".
    const json identity = {{"firmware", "4.2"}, {"path", "/dev/hidraw3"}};
    // The steps are functions so that building the table moves nothing; each runs when the loop
    // reaches it.
    const struct
    {
        const char* name;
        std::function<std::vector<json>()> step;
        std::vector<json> events;
    } steps[] = {
        {"a loss before any find", [&] { return detector.Lost(); }, {}},
        {"found",
         [&] { return detector.Found(identity); },
         {{{"event", "device"}, {"state", "found"}, {"firmware", "4.2"}, {"path", "/dev/hidraw3"}}}},
        {"the first reading sets where things stand", [&] { return detector.Reading(Inputs(14.0, 12.9)); }, {}},
        // Without thresholds, only the mode is told.
        {"ignition low, thresholds unknown", [&] { return detector.Reading(Inputs(5.0, 9.0)); }, {}},
        {"mode changes without thresholds",
         [&] { return detector.Reading(Inputs(5.0, 9.0, 3, "UPS")); },
         {{{"event", "mode"}, {"from", 1}, {"from_name", "Automotive"}, {"to", 3}, {"to_name", "UPS"}}}},
        {"thresholds known",
         [&] {
             // Setting the limits raises nothing by itself, so the step hands back an empty list
             // to fit the table. The reading after it is silent too, though ignition goes from 5.0
             // to 14.0 V, because no side was known before.
             detector.SetThresholds(FactoryThresholds());
             return std::vector<json>{};
         },
         {}},
        {"the first reading after them sets the sides",
         [&] { return detector.Reading(Inputs(14.0, 12.9, 3, "UPS")); },
         {}},
        {"ignition between the limits stays on", [&] { return detector.Reading(Inputs(10.5, 12.9, 3, "UPS")); }, {}},
        {"ignition below LOW",
         [&] { return detector.Reading(Inputs(9.5, 12.9, 3, "UPS")); },
         {{{"event", "ignition"}, {"state", "off"}, {"voltage", 9.5}, {"limit", 9.97}}}},
        {"ignition between again stays off", [&] { return detector.Reading(Inputs(11.4, 12.9, 3, "UPS")); }, {}},
        {"ignition above HIGH",
         [&] { return detector.Reading(Inputs(11.68, 12.9, 3, "UPS")); },
         {{{"event", "ignition"}, {"state", "on"}, {"voltage", 11.68}, {"limit", 11.53}}}},
        {"input within the margin under deep discharge",
         [&] { return detector.Reading(Inputs(14, 11.75, 3, "UPS")); },
         {}},
        {"input below deep discharge",
         [&] { return detector.Reading(Inputs(14, 11.65, 3, "UPS")); },
         {{{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage deep discharge"},
           {"direction", "below"},
           {"voltage", 11.65},
           {"limit", 11.84}}}},
        {"input down past two more, in the table's order",
         [&] { return detector.Reading(Inputs(14, 10.2, 3, "UPS")); },
         {{{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage at startup"},
           {"direction", "below"},
           {"voltage", 10.2},
           {"limit", 11.06}},
          {{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage while running"},
           {"direction", "below"},
           {"voltage", 10.2},
           {"limit", 10.44}}}},
        {"input over the highest allowed",
         [&] { return detector.Reading(Inputs(14, 35.2, 3, "UPS")); },
         {{{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage at startup"},
           {"direction", "above"},
           {"voltage", 35.2},
           {"limit", 11.06}},
          {{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage while running"},
           {"direction", "above"},
           {"voltage", 35.2},
           {"limit", 10.44}},
          {{"event", "input_voltage"},
           {"threshold", "Max. allowed VIN voltage"},
           {"direction", "above"},
           {"voltage", 35.2},
           {"limit", 35.06}},
          {{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage deep discharge"},
           {"direction", "above"},
           {"voltage", 35.2},
           {"limit", 11.84}}}},
        {"lost", [&] { return detector.Lost(); }, {{{"event", "device"}, {"state", "lost"}}}},
        {"lost again tells nothing", [&] { return detector.Lost(); }, {}},
        // A new find forgets the thresholds and the readings: the next device may differ.
        {"found again", [&] { return detector.Found(json::object()); }, {{{"event", "device"}, {"state", "found"}}}},
        {"a reading after the find", [&] { return detector.Reading(Inputs(5.0, 9.0, 1, "Automotive")); }, {}},
        {"thresholds forgotten: no crossing told", [&] { return detector.Reading(Inputs(14.0, 12.9)); }, {}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Compared as whole JSON arrays: a missing, extra or misplaced event fails, and so does a
        // field too many, while the order of keys within an event does not matter.
        EXPECT_EQ(json(step.step()), json(step.events));
    }
}

// Unlike a first reading beyond a limit, which sets the side silently, one between the limits
// leaves the side open, and the first reading to settle it is told as an event.
TEST(EventDetectorTest, IgnitionFirstSeenBetweenTheLimitsIsToldOnceItLeavesThem)
{
    EventDetector detector(0.1);
    detector.Found(json::object());
    detector.SetThresholds(FactoryThresholds());
    // 10.8 V lies between 9.97 and 11.53, so it is neither on nor off.
    EXPECT_EQ(detector.Reading(Inputs(10.8, 12.9)).size(), 0u);
    // 9.5 V is below 9.97 and settles it as off, although ignition was never seen on.
    const std::vector<json> events = detector.Reading(Inputs(9.5, 12.9));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("state"), "off");
}

// The inputs read once a cycle are always what the fields say: a reading
// whose only change is elsewhere (the timers) keeps them, and a change in
// any byte they come from reads them again.
TEST(EventInputsReaderTest, ReadsAgainOnlyWhatChanged)
{
    // Each step writes one byte of the same report, so changes add up. Writing 0x03 twice gives a
    // step where nothing changes, and going back to 0x01 shows that a return to an earlier value
    // counts as a change.
    const struct
    {
        const char* name;
        int byte;
        uint8_t value;
    } steps[] = {
        {"the first reading", 0, 0x82}, {"a timer counts", 10, 0x05}, {"the input voltage", 3, 0x50},
        {"the ignition", 4, 0x61},      {"the mode", 1, 0x03},        {"the same again", 1, 0x03},
        {"the mode back", 1, 0x01},
    };
    // Kept across all steps, since what it remembers from the last reading is what is under test;
    // a new one each time would have nothing to reuse.
    EventInputsReader reader;
    HArray report(24);
    report.Data()[0] = 0x82;
    for (const auto& step : steps)
    {
        report.Data()[step.byte] = step.value;
        const StatusReading reading{report, std::nullopt};
        // Worked out afresh from the same report, so the test needs no figures of its own, and a
        // value the reader kept too long shows as a difference.
        const EventInputs expected = ReadEventInputs(reading);
        const EventInputs& read = reader.Read(reading);
        EXPECT_EQ(read.ignitionVolts, expected.ignitionVolts) << step.name;
        EXPECT_EQ(read.inputVolts, expected.inputVolts) << step.name;
        EXPECT_EQ(read.mode, expected.mode) << step.name;
        EXPECT_EQ(read.modeName, expected.modeName) << step.name;
    }
}
