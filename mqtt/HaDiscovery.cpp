#include "mqtt/HaDiscovery.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/OutputSwitch.h"
#include "device/DeviceIdentity.h"
#include "model/StatusFieldTable.h"

namespace
{
// How a kind of status field shows in Home Assistant, as its JSON value is:
// volts as a number, whole numbers as numbers, timers as their "hh:mm:ss"
// text (or "Never"), outputs as true or false. Kinds without a row (flags,
// texts) are not published as entities.
struct DiscoveryKind
{
    StatusFieldKind kind;
    const char* component;
    const char* deviceClass; // "" for none
    const char* stateClass;  // "" for none
    bool unit;               // the field's unit goes out as unit_of_measurement
    bool onOff;              // true/false in the JSON, ON/OFF to Home Assistant
};

using K = StatusFieldKind;

constexpr DiscoveryKind Kinds[] = {
    // kind, component, device class, state class, unit, on/off
    {K::Volts, "sensor", "voltage", "measurement", true, false},
    // The JSON holds the timer's text, not seconds: shown as it is.
    {K::Duration, "sensor", "", "", false, false},
    {K::Number, "sensor", "", "", false, false},
    {K::OnOff, "binary_sensor", "", "", false, true},
};

// With allow_control on, the outputs are switches that take ON and OFF on
// their set topic, and read their state as the binary sensors do.
constexpr const char* SwitchComponent = "switch";
constexpr const char* BinarySensorComponent = "binary_sensor";

// With reference settings, whether the device's differ from them: a problem
// sensor on the settings document, on while it says they are not the same.
constexpr const char* SettingsDifferKey = "settings_differ";

bool Switchable(const DaemonConfig& config, const StatusField& field)
{
    return config.allowControl && FindOutputByStatusKey(field.key) != nullptr;
}

std::string ConfigTopic(const DaemonConfig& config, const std::string& component, const std::string& nodeId,
                        const std::string& key)
{
    return config.discoveryPrefix + "/" + component + "/" + nodeId + "/" + key + "/config";
}

const DiscoveryKind* KindOf(const StatusField& field)
{
    for (const DiscoveryKind& kind : Kinds)
        if (kind.kind == field.kind)
            return &kind;
    return nullptr;
}

// The window's label without its colon ("Voltage In:" -> "Voltage In"); the
// key for a field without a label.
std::string EntityName(const StatusField& field)
{
    std::string name = *field.label != '\0' ? field.label : field.key;
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    return name;
}

nlohmann::json Device(const DaemonConfig& config, const std::string& nodeId, const std::string& firmware)
{
    nlohmann::json device = {
        {"identifiers", nlohmann::json::array({nodeId})},
        {"manufacturer", DeviceManufacturer},
        {"model", "Quorrel power supply"},
        {"name", "Quorrel " + config.vehicleId},
    };
    if (!firmware.empty())
        device["sw_version"] = firmware;
    return device;
}

nlohmann::json Availability(const DaemonConfig& config)
{
    return nlohmann::json::array({
        {{"topic", config.AvailabilityTopic()}, {"payload_available", "online"}, {"payload_not_available", "offline"}},
        {{"topic", config.DeviceTopic()}, {"payload_available", "present"}, {"payload_not_available", "absent"}},
    });
}

nlohmann::json SettingsDifferEntity(const DaemonConfig& config, const std::string& nodeId, const nlohmann::json& device)
{
    return {
        {"name", "Settings differ"},
        {"unique_id", nodeId + "_" + SettingsDifferKey},
        {"state_topic", config.SettingsTopic()},
        {"value_template", "{{ 'OFF' if value_json.same else 'ON' }}"},
        {"payload_on", "ON"},
        {"payload_off", "OFF"},
        {"device_class", "problem"},
        {"availability", Availability(config)},
        {"availability_mode", "all"},
        {"device", device},
    };
}
} // namespace

std::string DiscoveryNodeId(const std::string& vehicleId)
{
    std::string id = "quorrel_";
    for (const char c : vehicleId)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (plain)
        {
            id += c;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "-%02x", static_cast<unsigned char>(c));
        id += escaped;
    }
    return id;
}

std::vector<DiscoveryMessage> DiscoveryMessages(const DaemonConfig& config, const std::string& firmware)
{
    const std::string nodeId = DiscoveryNodeId(config.vehicleId);
    const nlohmann::json device = Device(config, nodeId, firmware);
    const nlohmann::json availability = Availability(config);
    std::vector<DiscoveryMessage> messages;
    for (const StatusField& field : StatusFieldTable())
    {
        const DiscoveryKind* kind = KindOf(field);
        if (kind == nullptr)
            continue;
        const std::string value = std::string("value_json.") + field.key;
        nlohmann::json entity = {
            {"name", EntityName(field)},
            {"unique_id", nodeId + "_" + field.key},
            {"state_topic", config.StatusTopic()},
            {"value_template", kind->onOff ? "{{ 'ON' if " + value + " else 'OFF' }}" : "{{ " + value + " }}"},
            {"availability", availability},
            {"availability_mode", "all"},
            {"device", device},
        };
        if (*kind->deviceClass != '\0')
            entity["device_class"] = kind->deviceClass;
        if (*kind->stateClass != '\0')
            entity["state_class"] = kind->stateClass;
        if (kind->unit && *field.unit != '\0')
            entity["unit_of_measurement"] = field.unit;
        if (kind->onOff)
        {
            entity["payload_on"] = "ON";
            entity["payload_off"] = "OFF";
        }
        const bool switchable = Switchable(config, field);
        if (switchable)
            entity["command_topic"] = config.SetTopic(field.key);
        messages.push_back(
            {ConfigTopic(config, switchable ? SwitchComponent : kind->component, nodeId, field.key), entity.dump()});
    }
    if (config.referenceSettings)
        messages.push_back({ConfigTopic(config, BinarySensorComponent, nodeId, SettingsDifferKey),
                            SettingsDifferEntity(config, nodeId, device).dump()});
    return messages;
}

std::vector<std::string> ReplacedDiscoveryTopics(const DaemonConfig& config)
{
    const std::string nodeId = DiscoveryNodeId(config.vehicleId);
    std::vector<std::string> topics;
    for (const OutputSwitch& output : OutputSwitches())
        topics.push_back(ConfigTopic(config, config.allowControl ? BinarySensorComponent : SwitchComponent, nodeId,
                                     output.statusKey));
    // An earlier run's settings sensor, when this one compares nothing.
    if (!config.referenceSettings)
        topics.push_back(ConfigTopic(config, BinarySensorComponent, nodeId, SettingsDifferKey));
    return topics;
}
