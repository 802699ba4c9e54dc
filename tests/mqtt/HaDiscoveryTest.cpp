// Home Assistant's discovery messages, published by the daemon's device side
// and connection in-process against a real mosquitto on loopback, with the
// power supply on the simulated bus; each is checked against the status
// document the daemon really publishes.
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt/DaemonConfig.h"
#include "mqtt/EventSink.h"
#include "mqtt/HaDiscovery.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/SettingsCheck.h"
#include "mqtt/StatusPublisher.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "tests/mqtt/LoopbackConfig.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/SupplyMemory.h"
#include "tests/mqtt/TopicSubscriber.h"

namespace
{
using Json = nlohmann::json;

DaemonConfig ConfigFor(int port, bool haDiscovery, bool allowControl = false)
{
    return LoopbackConfig(port, [&](DaemonConfig& config) {
        config.haDiscovery = haDiscovery;
        config.allowControl = allowControl;
    });
}

struct HaDiscoveryTest : testing::Test
{
    MosquittoBroker broker;
    ManualClock supplyTime;
    SimulatedHidBus bus{supplyTime};
    int supply = bus.AddPowerSupply();
    ManualClock clock;
    TopicSubscriber status{broker.Port(), "quorrel/van/#"};
    TopicSubscriber discovery{broker.Port(), "homeassistant/#"};
    // Every topic discovery would use for this vehicle, on or off.
    std::vector<DiscoveryMessage> expected = DiscoveryMessages(ConfigFor(broker.Port(), true), "");

    // The daemon, once started: its connection and device side, and with
    // reference settings its settings check (whose events go nowhere).
    DaemonConfig config;
    std::optional<MqttConnection> connection;
    struct : EventSink
    {
        void Raise(const nlohmann::json&) override {}
    } ignoredEvents;
    std::optional<SettingsCheck> check;
    std::optional<StatusPublisher> publisher;

    // Starts the daemon with these settings, and lets it poll once.
    void StartDaemon(const DaemonConfig& settings)
    {
        config = settings;
        connection.emplace(config, ReconnectDelays{10, 50});
        if (config.referenceSettings)
            check.emplace(config, *config.referenceSettings, clock, *connection, ignoredEvents);
        publisher.emplace(config, bus, Clock::System(), clock, *connection, nullptr, check ? &*check : nullptr);
        connection->Start();
        publisher->Poll();
    }

    // Sends a marker through the connection and waits for it on the
    // discovery subscription: whatever went before it has arrived.
    void AwaitEverythingSent()
    {
        static int count = 0;
        const std::string marker = std::to_string(++count);
        connection->SetRetained("homeassistant/marker", marker);
        EXPECT_EQ(discovery.NextPayload("homeassistant/marker"), marker);
    }
};

// The status key a value template reads.
std::string TemplateKey(const std::string& valueTemplate)
{
    std::smatch match;
    if (!std::regex_search(valueTemplate, match, std::regex(R"(value_json\.([a-z_]+))")))
        return {};
    return match[1];
}
} // namespace

TEST_F(HaDiscoveryTest, EveryEntityIsAnnouncedRetainedWithWhatHomeAssistantNeeds)
{
    StartDaemon(ConfigFor(broker.Port(), true));
    const Json document = Json::parse(status.NextPayload(config.StatusTopic()));
    AwaitEverythingSent();

    // The entities the status's voltages, outputs, timers, mode and script
    // step make, by the table's kinds; flags and texts make none.
    const struct
    {
        const char* key;
        const char* component;
        const char* deviceClass;
    } entities[] = {
        {"voltage_in", "sensor", "voltage"},
        {"ignition", "sensor", "voltage"},
        {"voltage_out", "sensor", "voltage"},
        {"vout_on", "binary_sensor", ""},
        {"aux_on", "binary_sensor", ""},
        {"power_switch_on", "binary_sensor", ""},
        {"mode", "sensor", ""},
        {"script_step", "sensor", ""},
        {"wait_timer", "sensor", ""},
        {"hard_off_timer", "sensor", ""},
    };
    std::set<std::string> topics;
    for (const DiscoveryMessage& message : expected)
        topics.insert(message.topic);
    for (const auto& entity : entities)
        EXPECT_EQ(
            topics.count(std::string("homeassistant/") + entity.component + "/quorrel_van/" + entity.key + "/config"),
            1u)
            << entity.key;
    for (const char* none : {"title", "firmware", "output_flags", "dcdc_state"})
        for (const char* component : {"sensor", "binary_sensor"})
            EXPECT_EQ(topics.count(std::string("homeassistant/") + component + "/quorrel_van/" + none + "/config"), 0u);
    // Without reference settings there is no settings sensor: one of an earlier run is removed.
    EXPECT_EQ(discovery.NextPayload("homeassistant/binary_sensor/quorrel_van/settings_differ/config"), "");

    // A subscriber that comes later finds each one retained, as it stands
    // after the device's first status (with its firmware version).
    TopicSubscriber late(broker.Port(), "homeassistant/+/quorrel_van/#");
    std::set<std::string> uniqueIds;
    for (const DiscoveryMessage& message : expected)
    {
        SCOPED_TRACE(message.topic);
        const auto received = late.Next(message.topic);
        ASSERT_TRUE(received);
        EXPECT_TRUE(received->retained);
        const Json entity = Json::parse(received->payload);
        const std::string component = message.topic.substr(14, message.topic.find('/', 14) - 14);

        EXPECT_FALSE(entity.at("name").get<std::string>().empty());
        EXPECT_TRUE(uniqueIds.insert(entity.at("unique_id").get<std::string>()).second);
        EXPECT_EQ(entity.at("state_topic"), "quorrel/van/status");
        const std::string valueTemplate = entity.at("value_template");
        const std::string key = TemplateKey(valueTemplate);
        ASSERT_TRUE(document.contains(key)) << valueTemplate;
        EXPECT_NE(key, "time");
        EXPECT_EQ(message.topic, "homeassistant/" + component + "/quorrel_van/" + key + "/config");

        const Json& device = entity.at("device");
        EXPECT_EQ(device.at("identifiers"), Json::array({"quorrel_van"}));
        EXPECT_EQ(device.at("sw_version"), document.at("firmware"));
        for (const char* field : {"manufacturer", "model", "name"})
            EXPECT_FALSE(device.at(field).get<std::string>().empty()) << field;

        EXPECT_EQ(entity.at("availability_mode"), "all");
        EXPECT_EQ(entity.at("availability"),
                  Json::parse(R"([{"topic": "quorrel/van/availability", "payload_available": "online",
                                   "payload_not_available": "offline"},
                                  {"topic": "quorrel/van/device", "payload_available": "present",
                                   "payload_not_available": "absent"}])"));

        const Json& value = document.at(key);
        if (component == "binary_sensor")
        {
            EXPECT_TRUE(value.is_boolean());
            EXPECT_EQ(valueTemplate, "{{ 'ON' if value_json." + key + " else 'OFF' }}");
            EXPECT_EQ(entity.at("payload_on"), "ON");
            EXPECT_EQ(entity.at("payload_off"), "OFF");
        }
        else
        {
            ASSERT_EQ(component, "sensor");
            EXPECT_EQ(valueTemplate, "{{ value_json." + key + " }}");
            if (entity.contains("device_class"))
            {
                // The only device class: numbers of volts.
                EXPECT_EQ(entity.at("device_class"), "voltage");
                EXPECT_EQ(entity.at("unit_of_measurement"), "V");
                EXPECT_EQ(entity.at("state_class"), "measurement");
                EXPECT_TRUE(value.is_number()) << value;
            }
            else
            {
                // Shown as the document holds it: no unit Home Assistant would expect a number for.
                EXPECT_FALSE(entity.contains("unit_of_measurement"));
                EXPECT_TRUE(value.is_primitive()) << value;
            }
        }
    }
}

TEST_F(HaDiscoveryTest, TheFirmwareVersionJoinsOnceTheDeviceIsThere)
{
    bus.Unplug(supply);
    StartDaemon(ConfigFor(broker.Port(), true));
    EXPECT_EQ(status.NextPayload(config.DeviceTopic()), "absent");
    for (const DiscoveryMessage& message : expected)
        EXPECT_FALSE(Json::parse(discovery.NextPayload(message.topic)).at("device").contains("sw_version"))
            << message.topic;

    bus.Plug(supply);
    publisher->Poll();
    const Json document = Json::parse(status.NextPayload(config.StatusTopic()));
    for (const DiscoveryMessage& message : expected)
        EXPECT_EQ(Json::parse(discovery.NextPayload(message.topic)).at("device").at("sw_version"),
                  document.at("firmware"))
            << message.topic;

    // Published again only when the firmware version changes.
    clock.Advance(config.statusIntervalMs);
    publisher->Poll();
    status.Next(config.StatusTopic());
    AwaitEverythingSent();
    for (const DiscoveryMessage& message : expected)
        EXPECT_TRUE(discovery.Untaken(message.topic).empty()) << message.topic;
}

TEST_F(HaDiscoveryTest, WithControlAllowedTheOutputsAreSwitchesAndTheirBinarySensorsCleared)
{
    StartDaemon(ConfigFor(broker.Port(), true, true));
    status.Next(config.StatusTopic());
    AwaitEverythingSent();

    for (const char* key : {"vout_on", "aux_on", "power_switch_on"})
    {
        SCOPED_TRACE(key);
        const std::string node = std::string("/quorrel_van/") + key + "/config";
        const Json entity = Json::parse(discovery.NextPayload("homeassistant/switch" + node));
        EXPECT_EQ(entity.at("command_topic"), std::string("quorrel/van/set/") + key);
        EXPECT_EQ(entity.at("state_topic"), "quorrel/van/status");
        EXPECT_EQ(entity.at("value_template"), std::string("{{ 'ON' if value_json.") + key + " else 'OFF' }}");
        EXPECT_EQ(entity.at("payload_on"), "ON");
        EXPECT_EQ(entity.at("payload_off"), "OFF");
        EXPECT_EQ(entity.at("unique_id"), std::string("quorrel_van_") + key);
        // A binary sensor of an earlier run without control is removed.
        EXPECT_EQ(discovery.NextPayload("homeassistant/binary_sensor" + node), "");
    }
    // The other entities are as without control.
    for (const DiscoveryMessage& message : expected)
    {
        if (message.topic.find("/binary_sensor/") != std::string::npos)
            continue;
        EXPECT_EQ(Json::parse(discovery.NextPayload(message.topic)).at("unique_id"),
                  Json::parse(message.payload).at("unique_id"))
            << message.topic;
    }
}

TEST_F(HaDiscoveryTest, OffByDefaultNothingIsAnnounced)
{
    StartDaemon(ConfigFor(broker.Port(), false));
    status.Next(config.StatusTopic());
    AwaitEverythingSent();
    for (const DiscoveryMessage& message : expected)
        EXPECT_TRUE(discovery.Untaken(message.topic).empty()) << message.topic;
}

// With reference settings, a problem sensor reads the settings document: on
// while it says the device's settings are not the same as the reference's.
TEST_F(HaDiscoveryTest, WithReferenceSettingsAProblemSensorSaysWhetherTheyDiffer)
{
    DaemonConfig settings = ConfigFor(broker.Port(), true);
    settings.referenceSettings = SettingsMemoryOf(bus.PowerSupply(supply));
    StartDaemon(settings);
    const Json document = Json::parse(status.NextPayload(config.SettingsTopic()));

    const Json entity =
        Json::parse(discovery.NextPayload("homeassistant/binary_sensor/quorrel_van/settings_differ/config"));
    EXPECT_EQ(entity.at("state_topic"), "quorrel/van/settings");
    EXPECT_EQ(entity.at("device_class"), "problem");
    EXPECT_EQ(entity.at("value_template"), "{{ 'OFF' if value_json.same else 'ON' }}");
    EXPECT_EQ(entity.at("payload_on"), "ON");
    EXPECT_EQ(entity.at("payload_off"), "OFF");
    EXPECT_EQ(entity.at("unique_id"), "quorrel_van_settings_differ");
    EXPECT_EQ(entity.at("availability"), Json::parse(expected.front().payload).at("availability"));
    EXPECT_EQ(document.at("same"), true);
}

TEST(HaDiscoveryNodeId, EveryVehicleIdGetsANodeIdOfItsOwn)
{
    const struct
    {
        const char* vehicleId;
        const char* nodeId;
    } cases[] = {
        {"van", "quorrel_van"},
        {"Van_7", "quorrel_Van_7"},
        {"van 7", "quorrel_van-207"},
        {"van-7", "quorrel_van-2d7"}, // '-' is the escape: "van-207" cannot meet "van 7"
        {"van-207", "quorrel_van-2d207"},
        {"wagen\xc3\xbc", "quorrel_wagen-c3-bc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiscoveryNodeId(c.vehicleId), c.nodeId) << c.vehicleId;
}
