// The daemon's device side and its broker connection in-process, against a
// real mosquitto on loopback, with the power supply on the simulated bus. The
// daemon's interval runs on a ManualClock the test moves, and so does the
// simulated supply's own clock (its timers); the subscriber waits for each
// message it expects.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/DeviceSession.h"
#include "cli/ResultOutput.h"
#include "cli/StatusCommand.h"
#include "device/QuorrelProtocol.h"
#include "mqtt/DaemonConfig.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/StatusPublisher.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "tests/mqtt/LoopbackConfig.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/TopicSubscriber.h"

namespace
{
constexpr uint8_t InputCount = 83; // the simulated supply's input at power-up: 12.93 V, 0.1558 V a count

// What `quorrelctl status --json` prints for a power supply of its own whose
// clock stands at the same time: the same code, on a bus of its own.
std::string QuorrelctlStatusJson()
{
    ManualClock supplyTime;
    SimulatedHidBus bus(supplyTime);
    bus.AddPowerSupply();
    std::FILE* stream = std::tmpfile();
    {
        ResultOutput out(stream, true);
        DeviceSession session(bus, Clock::System());
        ShowStatus(session, out);
    }
    std::rewind(stream);
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream))
        text += static_cast<char>(c);
    std::fclose(stream);
    return text;
}

struct StatusPublisherTest : testing::Test
{
    MosquittoBroker broker;
    DaemonConfig config = LoopbackConfig(broker.Port(), [](DaemonConfig& c) {
        c.statusIntervalMs = 60000;
        c.deadBandVolts = 0.5;
    });
    ManualClock supplyTime; // the simulated supply's: its timers count on it
    SimulatedHidBus bus{supplyTime};
    int supply = bus.AddPowerSupply();
    ManualClock clock; // the daemon's: when the status interval is up
    std::optional<TopicSubscriber> subscriber{std::in_place, broker.Port(), "quorrel/van/#"};
    MqttConnection connection{config, ReconnectDelays{10, 50}};
    StatusPublisher publisher{config, bus, Clock::System(), clock, connection};

    StatusPublisherTest()
    {
        connection.Start();
        EXPECT_EQ(subscriber->NextPayload(config.AvailabilityTopic()), "online");
    }

    // Sends a marker through the daemon's own connection and waits for it:
    // whatever the daemon published before it has arrived by then, so that
    // the test can tell that nothing else came.
    void AwaitEverythingSent()
    {
        static int count = 0;
        const std::string marker = std::to_string(++count);
        connection.SetRetained("quorrel/van/marker", marker);
        EXPECT_EQ(subscriber->NextPayload("quorrel/van/marker"), marker);
    }

    double PublishedInputVolts()
    {
        return nlohmann::json::parse(subscriber->NextPayload(config.StatusTopic())).at("voltage_in").get<double>();
    }
};
} // namespace

TEST_F(StatusPublisherTest, TheStatusIsTheDocumentQuorrelctlPrints)
{
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "present");
    const std::string published = subscriber->NextPayload(config.StatusTopic());
    const std::string printed = QuorrelctlStatusJson();

    // Byte for byte, but for the second each was taken at; the payload is
    // the document without the line end.
    const std::string printedTime = nlohmann::json::parse(printed).at("time").get<std::string>();
    const std::string publishedTime = nlohmann::json::parse(published).at("time").get<std::string>();
    ASSERT_EQ(publishedTime.size(), std::string("2026-12-12T22:47:01Z").size()) << publishedTime;
    std::string sameTime = published;
    sameTime.replace(sameTime.find(publishedTime), publishedTime.size(), printedTime);
    EXPECT_EQ(sameTime + "\n", printed);

    // All three are retained: a subscriber that comes later finds them.
    TopicSubscriber late(broker.Port(), "quorrel/van/#");
    for (const auto& [topic, payload] :
         {std::pair{config.AvailabilityTopic(), std::string("online")},
          std::pair{config.DeviceTopic(), std::string("present")}, std::pair{config.StatusTopic(), published}})
    {
        const auto message = late.Next(topic);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->payload, payload);
        EXPECT_TRUE(message->retained) << topic;
    }
}

TEST_F(StatusPublisherTest, UnplugAndReplugFlipTheDevice)
{
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "present");
    subscriber->Next(config.StatusTopic());

    bus.Unplug(supply);
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "absent");
    publisher.Poll(); // still away: told once
    AwaitEverythingSent();
    EXPECT_TRUE(subscriber->Untaken(config.DeviceTopic()).empty());
    EXPECT_TRUE(subscriber->Untaken(config.StatusTopic()).empty());

    // Back: present again, and its status at once, interval or not.
    supplyTime.Advance(1000);
    bus.Plug(supply);
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "present");
    EXPECT_TRUE(nlohmann::json::parse(subscriber->NextPayload(config.StatusTopic())).contains("voltage_in"));
}

TEST_F(StatusPublisherTest, NoDeviceAtTheStartIsAbsentUntilPlugged)
{
    bus.Unplug(supply);
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "absent");
    bus.Plug(supply);
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "present");
    subscriber->Next(config.StatusTopic());
}

TEST_F(StatusPublisherTest, ChangesBeyondTheDeadBandGoOutAtOnceOthersAtTheInterval)
{
    publisher.Poll();
    EXPECT_NEAR(PublishedInputVolts(), 12.93, 0.005);

    const struct
    {
        const char* name;
        std::function<void()> move;
        bool published;
    } steps[] = {
        {"within the dead band", [&] { bus.PowerSupply(supply).SetInputCount(InputCount + 3); }, false}, // +0.47 V
        // Measured from what was published, not from the last reading.
        {"beyond it", [&] { bus.PowerSupply(supply).SetInputCount(InputCount + 4); }, true}, // +0.62 V
        {"timers counting", [&] { supplyTime.Advance(5000); }, false},
        {"the interval nearly up", [&] { clock.Advance(59999); }, false},
        {"the interval up", [&] { clock.Advance(1); }, true},
        {"the converter's state", [&] { bus.PowerSupply(supply).SetConverterState(0x05); }, true},
        {"back down beyond the dead band", [&] { bus.PowerSupply(supply).SetInputCount(InputCount); }, true},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.move();
        // A poll takes the answer to the status asked at the poll before, so
        // a change on the device shows at the second poll after it.
        publisher.Poll();
        publisher.Poll();
        AwaitEverythingSent();
        EXPECT_EQ(subscriber->Untaken(config.StatusTopic()).size(), step.published ? 1u : 0u);
        if (step.published)
            subscriber->Next(config.StatusTopic());
    }
}

TEST_F(StatusPublisherTest, TheIntervalsStatusCarriesRegulatorStepsAskedWithIt)
{
    publisher.Poll();
    subscriber->Next(config.StatusTopic());
    auto commandsOfNextPoll = [&] {
        const size_t before = bus.WrittenReports(supply).size();
        publisher.Poll();
        std::vector<uint8_t> commands;
        for (const auto& report : bus.WrittenReports(supply))
            commands.push_back(report.at(0));
        commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(before));
        return commands;
    };

    clock.Advance(58000);
    EXPECT_EQ(commandsOfNextPoll(), std::vector<uint8_t>{CmdStatusRequest}) << "the interval not due at the next";
    clock.Advance(1000);
    EXPECT_EQ(commandsOfNextPoll(), (std::vector<uint8_t>{CmdStatusRequest, CmdControl})) << "due at the next";
    clock.Advance(1000);
    // The status goes out with the steps' answer that waited behind it: the
    // look asks only the next status.
    EXPECT_EQ(commandsOfNextPoll(), std::vector<uint8_t>{CmdStatusRequest});
    const nlohmann::json status = nlohmann::json::parse(subscriber->NextPayload(config.StatusTopic()));
    EXPECT_EQ(status.at("regulator_steps"), bus.PowerSupply(supply).RegulatorSteps());
}

TEST_F(StatusPublisherTest, ABrokerThatComesBackGetsThePresentStateAgain)
{
    publisher.Poll();
    EXPECT_EQ(subscriber->NextPayload(config.DeviceTopic()), "present");
    subscriber.reset();

    // The broker goes (and with it everything retained) while the device goes too.
    broker.Kill();
    bus.Unplug(supply);
    publisher.Poll();
    broker.Start();

    TopicSubscriber after(broker.Port(), "quorrel/van/#");
    EXPECT_EQ(after.NextPayload(config.AvailabilityTopic()), "online");
    EXPECT_EQ(after.NextPayload(config.DeviceTopic()), "absent");
    // The last status stays, with its time.
    EXPECT_TRUE(nlohmann::json::parse(after.NextPayload(config.StatusTopic())).contains("voltage_in"));
}
