// The comparison with the fleet's reference settings, driven through the
// daemon's device side as it runs: a real mosquitto on loopback, the power
// supply on the simulated bus, the hours on a ManualClock the test moves.
// What is published is held against what the built quorrelctl's diff --json
// prints for the same memory and file.
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/QuorrelProtocol.h"
#include "device/hid/HidBus.h"
#include "model/ParameterTable.h"
#include "mqtt/DaemonConfig.h"
#include "mqtt/EventSink.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/SettingsCheck.h"
#include "mqtt/StatusPublisher.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "tests/cli/ToolRun.h"
#include "tests/device/VirtualTime.h"
#include "tests/mqtt/LoopbackConfig.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/SupplyMemory.h"
#include "tests/mqtt/TestFolder.h"
#include "tests/mqtt/TopicSubscriber.h"
#include "transfer/SettingsTransfer.h"

namespace
{
constexpr uint32_t CheckHours = 6;
constexpr uint64_t HourMs = 3600000;

class RecordedEvents final : public EventSink
{
public:
    void Raise(const nlohmann::json& event) override { raised.push_back(event); }
    std::vector<nlohmann::json> raised;
};

struct SettingsCheckTest : testing::Test
{
    TestFolder folder;
    MosquittoBroker broker;
    DaemonConfig config = LoopbackConfig(broker.Port(), [](DaemonConfig& c) { c.settingsCheckHours = CheckHours; });
    ManualClock supplyTime;
    SimulatedHidBus bus{supplyTime};
    int supply = bus.AddPowerSupply();
    const SettingsMemory reference = SettingsMemoryOf(bus.PowerSupply(supply));
    SettingsMemory deviceMemory = reference; // what the test put in the device
    ManualClock linkClock;                   // the device link's waits, a busy memory lock's among them
    ManualClock clock;                       // the daemon's: when the hours are up
    RecordedEvents events;
    TopicSubscriber subscriber{broker.Port(), "quorrel/van/#"};
    MqttConnection connection{config, ReconnectDelays{10, 50}};
    SettingsCheck check{config, reference, clock, connection, events};
    StatusPublisher publisher{config, bus, linkClock, clock, connection, nullptr, &check};

    SettingsCheckTest()
    {
        LetReaderCatchUp(linkClock, bus, supply);
        connection.Start();
        EXPECT_EQ(subscriber.NextPayload(config.AvailabilityTopic()), "online");
    }

    // Whatever the check did, the device was only ever read.
    void TearDown() override
    {
        EXPECT_EQ(SettingsMemoryOf(bus.PowerSupply(supply)), deviceMemory);
        for (const auto& report : bus.WrittenReports(supply))
        {
            EXPECT_NE(report.at(0), CmdMemoryWrite);
            EXPECT_NE(report.at(0), CmdMemoryErase);
            EXPECT_FALSE(report.at(0) == CmdControl && report.at(1) == CtlFactoryDefaults);
        }
    }

    // Changes one byte of the device's memory the way another program's
    // import would leave it.
    void ChangeDeviceByte(uint32_t address)
    {
        deviceMemory[address - SettingsFirstAddress] ^= 0x01;
        bus.PowerSupply(supply).WriteMemory(SettingsFirstAddress, deviceMemory);
    }
    static uint32_t ParameterAddress() { return ParameterBlockBase + static_cast<uint32_t>(ParameterAt(0).offset); }

    size_t MemoryReads() const
    {
        size_t reads = 0;
        for (const auto& report : bus.WrittenReports(supply))
            reads += report.at(0) == CmdMemoryRead;
        return reads;
    }

    void Replug()
    {
        bus.Unplug(supply);
        publisher.Poll();
        bus.Plug(supply);
        publisher.Poll();
    }

    // Sends a marker through the daemon's own connection and waits for it:
    // whatever the daemon published before it has arrived by then.
    void AwaitEverythingSent()
    {
        static int count = 0;
        const std::string marker = std::to_string(++count);
        connection.SetRetained("quorrel/van/marker", marker);
        EXPECT_EQ(subscriber.NextPayload("quorrel/van/marker"), marker);
    }

    // What `quorrelctl --json diff` prints for a device holding deviceMemory
    // and the reference file.
    ToolResult QuorrelctlDiff() const
    {
        std::ofstream(folder.File("memory.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(deviceMemory.data()),
                   static_cast<std::streamsize>(deviceMemory.size()));
        const std::string file = folder.Write("settings.ini", SettingsFileText(reference), 0644);
        return ToolFolder().Run({"--json", "--simulate=" + folder.File("memory.bin"), "diff", file});
    }
};

size_t DifferenceCount(const nlohmann::json& document)
{
    return document.at("parameters").size() + document.at("steps").size() + document.at("bytes").size();
}
} // namespace

// At every change of what the device holds, seen when it comes back, the
// retained settings document is what quorrelctl diff prints for the same
// memory, and an event says whether they match and in how many places not.
TEST_F(SettingsCheckTest, ThePublishedSettingsAreWhatQuorrelctlDiffPrints)
{
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool same;
    } steps[] = {
        {"as the reference", [] {}, true},
        {"a parameter changed", [&] { ChangeDeviceByte(ParameterAddress()); }, false},
        {"a script step changed too", [&] { ChangeDeviceByte(ScriptMemoryBase + 2); }, false},
        {"both put back",
         [&] {
             deviceMemory = reference;
             bus.PowerSupply(supply).WriteMemory(SettingsFirstAddress, deviceMemory);
         },
         true},
    };
    size_t step = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        s.change();
        if (step > 0)
            Replug();
        else
            publisher.Poll();
        const ToolResult printed = QuorrelctlDiff();
        EXPECT_EQ(printed.status, s.same ? 0 : 4) << printed.err;

        const std::string published = subscriber.NextPayload(config.SettingsTopic());
        EXPECT_EQ(published + "\n", printed.out);
        // Retained: a subscriber that comes later finds it.
        TopicSubscriber late(broker.Port(), config.SettingsTopic());
        const auto kept = late.Next(config.SettingsTopic());
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->retained);
        EXPECT_EQ(kept->payload, published);

        ASSERT_EQ(events.raised.size(), ++step);
        const nlohmann::json& event = events.raised.back();
        EXPECT_EQ(event.at("event"), "settings");
        EXPECT_EQ(event.at("matches"), s.same);
        EXPECT_EQ(event.at("differences"), DifferenceCount(nlohmann::json::parse(printed.out)));
        EXPECT_EQ(event.at("time").get<std::string>().size(), std::string("2026-12-12T22:47:01Z").size());
        EXPECT_EQ(s.same, DifferenceCount(nlohmann::json::parse(printed.out)) == 0);
    }
    // The lock is let go after each read: another program may take it now.
    std::unique_ptr<HidPort> other = bus.Open(bus.PathOf(supply));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Taken);
}

// Read when found, again every settings_check_hours, and again whenever the
// device comes back; a result that did not change goes out neither as a new
// document nor as an event.
TEST_F(SettingsCheckTest, TheDeviceIsReadWhenFoundAndEveryNHours)
{
    publisher.Poll();
    subscriber.Next(config.SettingsTopic());
    ASSERT_EQ(events.raised.size(), 1u);

    const struct
    {
        const char* name;
        std::function<void()> move;
        bool read;
        bool published;
    } steps[] = {
        {"a poll a second later", [&] { clock.Advance(1000); }, false, false},
        {"the hours nearly up", [&] { clock.Advance(CheckHours * HourMs - 1001); }, false, false},
        {"the hours up, nothing changed", [&] { clock.Advance(1); }, true, false},
        {"a parameter changed an hour later",
         [&] {
             ChangeDeviceByte(ParameterAddress());
             clock.Advance(HourMs);
         },
         false, false},
        {"the hours up again", [&] { clock.Advance((CheckHours - 1) * HourMs); }, true, true},
        {"unplugged and plugged, nothing changed",
         [&] {
             bus.Unplug(supply);
             publisher.Poll();
             bus.Plug(supply);
         },
         true, false},
        {"the device put back, then unplugged and plugged",
         [&] {
             deviceMemory = reference;
             bus.PowerSupply(supply).WriteMemory(SettingsFirstAddress, deviceMemory);
             bus.Unplug(supply);
             publisher.Poll();
             bus.Plug(supply);
         },
         true, true},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        const size_t readsBefore = MemoryReads();
        const size_t eventsBefore = events.raised.size();
        step.move();
        publisher.Poll();
        AwaitEverythingSent();
        EXPECT_EQ(MemoryReads() > readsBefore, step.read);
        EXPECT_EQ(subscriber.Untaken(config.SettingsTopic()).size(), step.published ? 1u : 0u);
        EXPECT_EQ(events.raised.size() - eventsBefore, step.published ? 1u : 0u);
        if (step.published)
            subscriber.Next(config.SettingsTopic());
    }
}

// Another program holds the memory lock: nothing is read or published, the
// problem is told once, and the read is tried again at every poll, not only
// hours later; once the lock is free the check goes through.
TEST_F(SettingsCheckTest, ABusyMemoryIsToldOnceAndTriedAgainAtTheNextPoll)
{
    std::unique_ptr<HidPort> other = bus.Open(bus.PathOf(supply));
    ASSERT_TRUE(other);
    ASSERT_EQ(other->TryLockMemory(), HidLockResult::Taken);

    testing::internal::CaptureStderr();
    publisher.Poll();
    publisher.Poll();
    AwaitEverythingSent();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(MemoryReads(), 0u);
    EXPECT_TRUE(subscriber.Untaken(config.SettingsTopic()).empty());
    EXPECT_TRUE(events.raised.empty());
    const std::string told = "Cannot compare the settings with the reference: The power supply is busy";
    const size_t first = log.find(told);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(told, first + 1), std::string::npos) << "told more than once:\n" << log;

    other.reset(); // the other program is done
    publisher.Poll();
    EXPECT_EQ(nlohmann::json::parse(subscriber.NextPayload(config.SettingsTopic())).at("same"), true);
    ASSERT_EQ(events.raised.size(), 1u);
    EXPECT_EQ(events.raised[0].at("matches"), true);
}
