// Switching the outputs over MQTT, in-process: the daemon's device side and
// connection against a real mosquitto on loopback, the power supply on the
// simulated bus, the commands published by a client of the test's own.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/OutputSwitch.h"
#include "model/StatusFieldTable.h"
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
constexpr uint32_t BoundMs = 10000; // a safety net: the commands come within milliseconds

// Google Test builds a new fixture for each test, so a test starts with its own broker, supply and
// connection. The members are constructed in the order they are declared: the broker comes first
// because the configuration and the client both need its port.
template <bool AllowControl>
struct OutputControlFixture : testing::Test
{
    MosquittoBroker broker;
    DaemonConfig config = LoopbackConfig(broker.Port(), [](DaemonConfig& c) { c.allowControl = AllowControl; });
    ManualClock supplyTime;
    SimulatedHidBus bus{supplyTime};
    int supply = bus.AddPowerSupply();
    // Nothing in these tests advances this clock, so a status document that follows a command
    // cannot be owed to the status interval running out.
    ManualClock clock;
    TopicSubscriber client{broker.Port(), "quorrel/van/#"};
    MqttConnection connection{config, ReconnectDelays{10, 50}};
    StatusPublisher publisher{config, bus, Clock::System(), clock, connection};

    OutputControlFixture()
    {
        connection.Start();
        // The set topics are subscribed to before "online" goes out.
        EXPECT_EQ(client.NextPayload(config.AvailabilityTopic()), "online");
        // The first poll finds the supply and publishes its first status. Taking that document
        // here means whatever a test later sees on the status topic came after its own commands.
        publisher.Poll();
        client.Next(config.StatusTopic());
    }

    // Reads the simulated device itself rather than the published status, so switching and
    // reporting are checked apart. A key other than the two named falls through to the power
    // switch.
    bool OutputOn(const std::string& key)
    {
        const SimulatedPowerSupply& device = bus.PowerSupply(supply);
        if (key == "vout_on")
            return device.VOutOn();
        if (key == "aux_on")
            return device.AuxOn();
        return device.PowerSwitchOn();
    }
};

using OutputControlOnTest = OutputControlFixture<true>;
using OutputControlOffTest = OutputControlFixture<false>;
} // namespace

TEST(OutputSwitchTable, EveryOutputsStatusKeyIsAnOnOffFieldOfTheStatus)
{
    for (const OutputSwitch& output : OutputSwitches())
    {
        const StatusField* field = FindStatusField(output.statusKey);
        // Ends the test on a missing key, because the next line dereferences the field.
        ASSERT_NE(field, nullptr) << output.statusKey;
        EXPECT_EQ(field->kind, StatusFieldKind::OnOff) << output.statusKey;
    }
}

TEST_F(OutputControlOffTest, NothingIsSubscribedAndACommandChangesNothing)
{
    // The constructor has already waited for "online", which goes out after the subscriptions, so
    // a subscription to a set topic would be in the broker's log by now.
    EXPECT_EQ(broker.Log().find("quorrel/van/set"), std::string::npos) << broker.Log();
    const bool before = OutputOn("vout_on");
    // Asks for the opposite of the present state; a command for the state it already has would
    // prove nothing.
    client.Publish(config.SetTopic("vout_on"), before ? "OFF" : "ON");
    publisher.Poll();
    EXPECT_EQ(OutputOn("vout_on"), before);
    EXPECT_TRUE(connection.TakeControlMessages().empty());
}

TEST_F(OutputControlOnTest, OnAndOffSwitchTheOutputAndTheStatusFollowsOtherPayloadsAreIgnored)
{
    for (const OutputSwitch& output : OutputSwitches())
        EXPECT_NE(broker.Log().find(config.SetTopic(output.statusKey) + " (QoS 1)"), std::string::npos)
            << output.statusKey;

    // The rows run in order on one device. The second row leaves vout_on off, so an ignored "ON "
    // or "1" must find it still off, and one wrongly carried out would show as on.
    const struct
    {
        const char* key;
        // A std::string because one payload holds a NUL: its three bytes would shrink to a valid
        // "ON" in a C string.
        std::string payload;
        bool on;             // the output's state afterwards
        const char* ignored; // the log's reason, "" when carried out
    } cases[] = {
        {"vout_on", "ON", true, ""},
        {"vout_on", "OFF", false, ""},
        {"aux_on", "OFF", false, ""},
        {"aux_on", "ON", true, ""},
        {"power_switch_on", "OFF", false, ""},
        {"power_switch_on", "ON", true, ""},
        {"vout_on", "on", false, "neither ON nor OFF"},
        {"vout_on", "ON ", false, "neither ON nor OFF"},
        {"vout_on", "", false, "neither ON nor OFF"},
        {"vout_on", std::string("ON\0", 3), false, "neither ON nor OFF"},
        {"vout_on", "1", false, "neither ON nor OFF"},
        {"vout_on", std::string(17, 'N'), false, "longer than 16 bytes"},
        {"vout_on", "ON" + std::string(100000, ' '), false, "longer than 16 bytes"},
    };
    for (const auto& c : cases)
    {
        // Cuts the label to 20 characters, as one payload is 100002 bytes long.
        SCOPED_TRACE(std::string(c.key) + " " + c.payload.substr(0, 20));
        const std::string topic = config.SetTopic(c.key);
        client.Publish(topic, c.payload);
        // The command arrives through the broker in its own time; without this wait the single
        // poll below could run before it.
        ASSERT_TRUE(connection.AwaitControlMessage(BoundMs));
        testing::internal::CaptureStderr();
        publisher.Poll();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(OutputOn(c.key), c.on);
        if (*c.ignored != '\0')
        {
            EXPECT_NE(log.find("Ignored a command on " + topic + ": "), std::string::npos) << log;
            EXPECT_NE(log.find(c.ignored), std::string::npos) << log;
            // Holds because the constructor and each carried-out row take the status document they
            // caused, leaving none behind.
            EXPECT_TRUE(client.Untaken(config.StatusTopic()).empty());
            continue;
        }
        // The state topic follows at once, interval or not.
        const nlohmann::json status = nlohmann::json::parse(client.NextPayload(config.StatusTopic()));
        EXPECT_EQ(status.at(c.key), c.on);
    }
}

TEST_F(OutputControlOnTest, ACommandWhileTheDeviceIsAbsentOrRetainedIsIgnored)
{
    const bool before = OutputOn("vout_on");
    const std::string other = before ? "OFF" : "ON";
    bus.Unplug(supply);
    publisher.Poll();
    // "present" stems from the constructor's poll and was not taken until now; "absent" comes from
    // the poll after unplugging.
    EXPECT_EQ(client.NextPayload(config.DeviceTopic()), "present");
    EXPECT_EQ(client.NextPayload(config.DeviceTopic()), "absent");
    client.Publish(config.SetTopic("vout_on"), other);
    ASSERT_TRUE(connection.AwaitControlMessage(BoundMs));
    testing::internal::CaptureStderr();
    publisher.Poll();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Ignored a command on quorrel/van/set/vout_on: the power supply is absent"), std::string::npos)
        << log;
    bus.Plug(supply);
    EXPECT_EQ(OutputOn("vout_on"), before);

    // A command left retained at the broker reaches a connection that
    // subscribes later: it would switch the output at every connection.
    client.Publish(config.SetTopic("vout_on"), other, true);
    // The first connection, already subscribed, gets this publish as a live message. Only a new
    // subscription is handed the kept copy with its retain flag set, hence a second connection.
    DaemonConfig laterConfig = config;
    laterConfig.clientId = "quorrel-van-later"; // not to take over the first one's session
    MqttConnection later(laterConfig, ReconnectDelays{10, 50});
    StatusPublisher laterPublisher(laterConfig, bus, Clock::System(), clock, later);
    later.Start();
    ASSERT_TRUE(later.AwaitControlMessage(BoundMs));
    testing::internal::CaptureStderr();
    // Only the later publisher is polled from here on, and it works on the same bus, so a retained
    // command acted upon would show in the supply's output.
    laterPublisher.Poll();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("a retained command is not acted on"), std::string::npos) << log;
    EXPECT_EQ(OutputOn("vout_on"), before);
}
