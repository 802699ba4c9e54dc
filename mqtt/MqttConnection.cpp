#include "mqtt/MqttConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include <mosquitto.h>

#include "mqtt/ConfigError.h"
#include "mqtt/DaemonLog.h"
#include "mqtt/MqttClientSettings.h"

namespace
{
// The longest one turn of the network loop waits for the socket. The loop
// wakes sooner for what the broker sends, for anything queued for sending
// (libmosquitto wakes it), and for the keep-alive's next ping (libmosquitto
// shortens the wait to it), so an idle connection costs no wake-ups of its
// own between pings; a stop wakes it through the disconnection.
constexpr int LongestLoopWaitMs = 3600 * 1000;
// How long a stop waits for "offline" and the disconnection to go out.
constexpr auto StopBound = std::chrono::seconds(2);
constexpr int RetainedQos = 1;
constexpr int EventQos = 1;
constexpr const char* Online = "online";
constexpr const char* Offline = "offline";
// Commands beyond this many, waiting for the device side, are dropped: a
// flood of them must not grow the daemon without end.
constexpr size_t MostWaitingControlMessages = 32;

std::string Reason(int result, int error)
{
    if (result == MOSQ_ERR_ERRNO)
        return std::strerror(error);
    return mosquitto_strerror(result);
}

void Check(int result, const std::string& what)
{
    if (result != MOSQ_ERR_SUCCESS)
        throw ConfigError(what + ": " + Reason(result, errno));
}
} // namespace

MqttConnection::MqttConnection(const DaemonConfig& config, ReconnectDelays delays) : m_config(config), m_delays(delays)
{
    InitMosquittoOnce();
    m_client = mosquitto_new(m_config.clientId.c_str(), true, this);
    if (m_client == nullptr)
        throw ConfigError("Cannot make the MQTT client: " + std::string(std::strerror(errno)));
    // Our own thread runs the network loop: publishing from another thread
    // only queues, and the loop sends.
    mosquitto_threaded_set(m_client, true);
    const std::string availability = m_config.AvailabilityTopic();
    Check(mosquitto_will_set(m_client, availability.c_str(), static_cast<int>(std::strlen(Offline)), Offline,
                             RetainedQos, true),
          "Cannot set the last will on " + availability);
    ApplyClientSettings(m_client, m_config);
    mosquitto_connect_callback_set(m_client, &MqttConnection::OnConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttConnection::OnDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttConnection::OnPublish);
    mosquitto_log_callback_set(m_client, &MqttConnection::OnLog);
    if (m_config.allowControl)
        mosquitto_message_callback_set(m_client, &MqttConnection::OnMessage);
}

MqttConnection::~MqttConnection()
{
    Stop();
    if (m_spool != nullptr)
        m_spool->OnRaised(nullptr);
    mosquitto_destroy(m_client);
}

void MqttConnection::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void MqttConnection::DeliverEvents(EventSpool& spool)
{
    {
        const std::lock_guard lock(m_mutex);
        m_spool = &spool;
    }
    spool.OnRaised([this] {
        const std::lock_guard lock(m_mutex);
        SendEventLocked();
    });
}

void MqttConnection::SendEventLocked()
{
    if (m_spool == nullptr || m_eventOnItsWay || !m_connected)
        return;
    const std::optional<SpooledEvent> head = m_spool->Head();
    if (!head)
        return;
    int id = 0;
    const std::string topic = m_config.EventsTopic();
    if (mosquitto_publish(m_client, &id, topic.c_str(), static_cast<int>(head->payload.size()), head->payload.data(),
                          EventQos, false) == MOSQ_ERR_SUCCESS)
        m_eventOnItsWay = EventOnItsWay{head->seq, id};
    // Otherwise it stays at the head, sent at the next connection.
}

void MqttConnection::SetRetained(const std::string& topic, const std::string& payload)
{
    const std::lock_guard lock(m_mutex);
    const auto held =
        std::find_if(m_retained.begin(), m_retained.end(), [&](const auto& entry) { return entry.first == topic; });
    if (held == m_retained.end())
        m_retained.emplace_back(topic, payload);
    else
        held->second = payload;
    if (m_connected)
        PublishLocked(topic, payload);
}

void MqttConnection::Stop()
{
    // The disconnection waits until the broker has acknowledged "offline": a
    // socket closed while the broker's answers to earlier messages are still
    // unread is reset, and a reset loses what the broker had not yet read,
    // "offline" and the disconnection included (it then speaks the will,
    // which says the same, but only by luck of what the will holds).
    {
        std::unique_lock stopLock(m_stopMutex);
        if (!m_stopping)
        {
            int offlineId = 0;
            {
                const std::lock_guard lock(m_mutex);
                if (m_connected)
                    offlineId = PublishLocked(m_config.AvailabilityTopic(), Offline);
            }
            if (offlineId != 0)
            {
                m_offlineId = offlineId;
                m_stopChanged.wait_for(stopLock, StopBound, [this] { return m_offlineDelivered; });
            }
            m_stopping = true;
        }
    }
    m_stopChanged.notify_all();
    {
        // The disconnection also wakes a network loop that waits for a broker
        // (a connection under way, a broker that does not answer): its turn
        // ends and it sees the stop.
        const std::lock_guard loopLock(m_loopMutex);
        if (m_looping)
        {
            const std::lock_guard lock(m_mutex);
            mosquitto_disconnect(m_client);
        }
    }
    if (m_thread.joinable())
        m_thread.join();
}

int MqttConnection::PublishLocked(const std::string& topic, const std::string& payload)
{
    // A failure here leaves the state held: the next connection publishes it.
    int id = 0;
    if (mosquitto_publish(m_client, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), RetainedQos,
                          true) != MOSQ_ERR_SUCCESS)
        return 0;
    return id;
}

void MqttConnection::OnPublish(mosquitto*, void* self, int messageId)
{
    auto& connection = *static_cast<MqttConnection*>(self);
    {
        const std::lock_guard lock(connection.m_mutex);
        if (connection.m_eventOnItsWay && connection.m_eventOnItsWay->messageId == messageId)
        {
            connection.m_spool->Acknowledge(connection.m_eventOnItsWay->seq);
            connection.m_eventOnItsWay.reset();
            connection.SendEventLocked();
            return;
        }
    }
    {
        const std::lock_guard lock(connection.m_stopMutex);
        if (messageId != connection.m_offlineId || connection.m_offlineId == 0)
            return;
        connection.m_offlineDelivered = true;
    }
    connection.m_stopChanged.notify_all();
}

void MqttConnection::OnConnect(mosquitto*, void* self, int result)
{
    auto& connection = *static_cast<MqttConnection*>(self);
    const std::string broker = connection.m_config.host + ":" + std::to_string(*connection.m_config.port);
    if (result != 0)
    {
        connection.m_problems.Tell("The broker at " + broker +
                                   " refused the connection: " + mosquitto_connack_string(result));
        return;
    }
    {
        const std::lock_guard lock(connection.m_mutex);
        connection.m_connected = true;
        connection.m_answered = true;
        // Subscribed before "online", so the broker has the subscription
        // before anyone sees the daemon online.
        if (connection.m_config.allowControl)
            for (const std::string& topic : ControlTopics(connection.m_config))
                if (mosquitto_subscribe(connection.m_client, nullptr, topic.c_str(), RetainedQos) != MOSQ_ERR_SUCCESS)
                    LogLine("Cannot subscribe to " + topic);
        connection.PublishLocked(connection.m_config.AvailabilityTopic(), Online);
        for (const auto& [topic, payload] : connection.m_retained)
            connection.PublishLocked(topic, payload);
        connection.SendEventLocked();
    }
    connection.m_problems.Gone();
    LogLine("Connected to the broker at " + broker);
}

void MqttConnection::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto& connection = *static_cast<MqttConnection*>(self);
    const size_t kept = std::min(static_cast<size_t>(std::max(message->payloadlen, 0)), LongestControlPayload + 1);
    ControlMessage control{message->topic, std::string(static_cast<const char*>(message->payload), kept),
                           message->retain};
    {
        const std::lock_guard lock(connection.m_controlMutex);
        if (connection.m_control.size() >= MostWaitingControlMessages)
        {
            LogLine("Ignored a command on " + control.topic + ": too many commands waiting");
            return;
        }
        connection.m_control.push_back(std::move(control));
    }
    connection.m_controlArrived.notify_all();
    if (connection.m_controlWake)
        connection.m_controlWake();
}

std::vector<ControlMessage> MqttConnection::TakeControlMessages()
{
    const std::lock_guard lock(m_controlMutex);
    return std::exchange(m_control, {});
}

bool MqttConnection::AwaitControlMessage(uint32_t ms)
{
    std::unique_lock lock(m_controlMutex);
    return m_controlArrived.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_control.empty(); });
}

void MqttConnection::OnDisconnect(mosquitto*, void* self, int)
{
    auto& connection = *static_cast<MqttConnection*>(self);
    const std::lock_guard lock(connection.m_mutex);
    connection.m_connected = false;
}

void MqttConnection::OnLog(mosquitto*, void* self, int level, const char* text)
{
    // Any thread may log (a publication does); OpenSSL's errors come only
    // from the network thread, which alone touches m_tlsReason.
    std::string reason = OpenSslReason(level, text);
    if (reason.empty())
        return;
    auto& connection = *static_cast<MqttConnection*>(self);
    // The first is the cause; OpenSSL may add others that follow from it.
    if (connection.m_tlsReason.empty())
        connection.m_tlsReason = std::move(reason);
}

bool MqttConnection::Pause(uint32_t ms)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void MqttConnection::Run()
{
    const std::string broker = m_config.host + ":" + std::to_string(*m_config.port);
    uint32_t delay = m_delays.firstMs;
    const auto stopping = [this] {
        const std::lock_guard lock(m_stopMutex);
        return m_stopping;
    };
    for (;;)
    {
        if (stopping())
            break;
        m_answered = false;
        m_tlsReason.clear();
        int result = MOSQ_ERR_SUCCESS;
        int error = 0;
        {
            const std::lock_guard loopLock(m_loopMutex);
            if (stopping())
                break;
            result =
                mosquitto_connect_async(m_client, m_config.host.c_str(), *m_config.port, m_config.keepaliveSeconds);
            error = errno;
            m_looping = result == MOSQ_ERR_SUCCESS;
        }
        std::optional<std::chrono::steady_clock::time_point> stopBy;
        while (result == MOSQ_ERR_SUCCESS)
        {
            // After a stop the loop runs on until "offline" and the
            // disconnection are out (the socket closes), within a bound.
            if (!stopBy && stopping())
                stopBy = std::chrono::steady_clock::now() + StopBound;
            if (stopBy && (!m_connected || std::chrono::steady_clock::now() > *stopBy))
                break;
            int waitMs = LongestLoopWaitMs;
            if (stopBy)
                waitMs = static_cast<int>(std::max<int64_t>(
                    1, std::chrono::duration_cast<std::chrono::milliseconds>(*stopBy - std::chrono::steady_clock::now())
                           .count()));
            result = mosquitto_loop(m_client, waitMs, 1);
            error = errno;
        }
        {
            const std::lock_guard loopLock(m_loopMutex);
            m_looping = false;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_connected = false;
        }
        if (stopping())
            break;
        const std::string reason = m_tlsReason.empty() ? Reason(result, error) : TlsFailure(m_tlsReason);
        if (m_answered)
        {
            m_problems.Tell("Lost the connection to the broker at " + broker + ": " + reason);
            delay = m_delays.firstMs;
        }
        else if (result != MOSQ_ERR_CONN_REFUSED) // a refusal was told with the broker's reason
        {
            m_problems.Tell("Cannot reach the broker at " + broker + ": " + reason);
        }
        if (!Pause(delay))
            break;
        delay = std::min(delay * 2, m_delays.longestMs);
    }
}
