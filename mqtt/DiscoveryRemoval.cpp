#include "mqtt/DiscoveryRemoval.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <mosquitto.h>

#include "mqtt/ConfigError.h"
#include "mqtt/DaemonLog.h"
#include "mqtt/HaDiscovery.h"
#include "mqtt/MqttClientSettings.h"

namespace
{
// The broker answers within milliseconds; the bound only ends a wait on a
// broker that took the connection and then went silent.
constexpr auto AnswerBound = std::chrono::seconds(10);
constexpr int LoopTimeoutMs = 100;
constexpr int RetainedQos = 1;

struct Removal
{
    bool connected = false;
    int refusal = 0;       // the broker's CONNACK code when it refused
    std::set<int> unacked; // the empty payloads the broker has not acknowledged yet
    std::string tlsReason; // OpenSSL's first word on a failed TLS connection
};

using Client = std::unique_ptr<mosquitto, decltype(&mosquitto_destroy)>;

std::string Reason(const Removal& removal, int result, int error)
{
    if (!removal.tlsReason.empty())
        return TlsFailure(removal.tlsReason);
    return result == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(result);
}
} // namespace

int RemoveDiscovery(const DaemonConfig& config)
{
    InitMosquittoOnce();
    Removal removal;
    // No client id of its own: the broker gives one, so a running daemon keeps its connection.
    Client client(mosquitto_new(nullptr, true, &removal), &mosquitto_destroy);
    if (!client)
        throw ConfigError("Cannot make the MQTT client: " + std::string(std::strerror(errno)));
    ApplyClientSettings(client.get(), config);
    mosquitto_connect_callback_set(client.get(), [](mosquitto*, void* self, int result) {
        auto& state = *static_cast<Removal*>(self);
        state.connected = result == 0;
        state.refusal = result;
    });
    mosquitto_publish_callback_set(
        client.get(), [](mosquitto*, void* self, int id) { static_cast<Removal*>(self)->unacked.erase(id); });
    mosquitto_log_callback_set(client.get(), [](mosquitto*, void* self, int level, const char* text) {
        auto& state = *static_cast<Removal*>(self);
        if (state.tlsReason.empty())
            state.tlsReason = OpenSslReason(level, text);
    });

    const std::string broker = config.host + ":" + std::to_string(*config.port);
    const auto deadline = std::chrono::steady_clock::now() + AnswerBound;
    // Runs the network loop in this thread until done() or the bound; false
    // (told) when the connection fails or the bound passes.
    const auto runUntil = [&](auto done) {
        while (!done())
        {
            const int result = mosquitto_loop(client.get(), LoopTimeoutMs, 1);
            if (result != MOSQ_ERR_SUCCESS)
            {
                LogLine("Lost the connection to the broker at " + broker + ": " + Reason(removal, result, errno));
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                LogLine("The broker at " + broker + " did not answer in time");
                return false;
            }
        }
        return true;
    };

    const int result = mosquitto_connect(client.get(), config.host.c_str(), *config.port, config.keepaliveSeconds);
    if (result != MOSQ_ERR_SUCCESS)
    {
        LogLine("Cannot reach the broker at " + broker + ": " + Reason(removal, result, errno));
        return 1;
    }
    if (!runUntil([&] { return removal.connected || removal.refusal != 0; }))
        return 1;
    if (!removal.connected)
    {
        LogLine("The broker at " + broker + " refused the connection: " + mosquitto_connack_string(removal.refusal));
        return 1;
    }

    // The outputs under both components: the daemon may have run with
    // allow_control on or off.
    std::vector<std::string> topics = ReplacedDiscoveryTopics(config);
    for (const DiscoveryMessage& message : DiscoveryMessages(config, ""))
        topics.push_back(message.topic);
    for (const std::string& topic : topics)
    {
        int id = 0;
        const int published = mosquitto_publish(client.get(), &id, topic.c_str(), 0, nullptr, RetainedQos, true);
        if (published != MOSQ_ERR_SUCCESS)
        {
            LogLine("Cannot remove " + topic + ": " + Reason(removal, published, errno));
            return 1;
        }
        removal.unacked.insert(id);
    }
    if (!runUntil([&] { return removal.unacked.empty(); }))
        return 1;
    mosquitto_disconnect(client.get());
    LogLine("Removed " + std::to_string(topics.size()) + " discovery messages under " + config.discoveryPrefix +
            "/ at the broker at " + broker);
    return 0;
}
