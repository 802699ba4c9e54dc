#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mqtt/DaemonConfig.h"
#include "mqtt/EventSpool.h"
#include "mqtt/OutputControl.h"
#include "mqtt/ProblemLog.h"

struct mosquitto;

// How soon a lost broker is tried again: the first delay, doubled at every
// failed try up to the longest. Tests shorten it; the daemon keeps the defaults.
struct ReconnectDelays
{
    uint32_t firstMs = 1000;
    uint32_t longestMs = 60000;
};

// The daemon's one connection to the broker, through libmosquitto, kept up
// by a thread of its own: it connects, and whenever the broker is lost or
// refuses, tries again after a growing delay, for as long as the connection
// lives. The broker's last will says "offline" (retained) on the
// availability topic; every connection says "online" there first, then
// publishes again every retained state the daemon holds, so that a broker
// that lost them, or was away while they changed, has the present ones.
// With allow_control on, every connection first subscribes to the set topics
// (OutputControl.h), and what comes on them waits, in order, for the device
// side to take it; with it off, the connection subscribes to nothing.
// With an event spool, its events go out on <prefix>/events (QoS 1, not
// retained) one at a time, oldest first: the next only once the broker has
// acknowledged the last, which is then removed from the spool. One that was
// on its way when the broker was lost is sent again by libmosquitto at the
// next connection, under the same message id.
class MqttConnection
{
public:
    // A ConfigError when libmosquitto refuses the settings (the TLS files,
    // say); nothing is connected yet.
    MqttConnection(const DaemonConfig& config, ReconnectDelays delays = {});
    ~MqttConnection(); // Stop
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    // Before Start: the spool whose events this connection delivers.
    void DeliverEvents(EventSpool& spool);

    void Start();

    // Holds payload as topic's retained state: published now when connected,
    // and again at every connection. QoS 1.
    void SetRetained(const std::string& topic, const std::string& payload);

    // Says "offline" (retained) when connected and waits until the broker has
    // it, disconnects, and stops the thread; the broker then keeps the will
    // for itself.
    void Stop();

    bool Connected() const { return m_connected; }

    // The messages received on the set topics since the last call, oldest first.
    std::vector<ControlMessage> TakeControlMessages();
    // Waits up to ms for a message on a set topic; true when one is waiting.
    bool AwaitControlMessage(uint32_t ms);
    // Called on the connection's thread whenever a message on a set topic
    // is waiting, to wake the device side at once; set before Start.
    void OnControlWaiting(std::function<void()> wake) { m_controlWake = std::move(wake); }

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    static void OnPublish(mosquitto* client, void* self, int messageId);
    static void OnMessage(mosquitto* client, void* self, const struct mosquitto_message* message);
    static void OnLog(mosquitto* client, void* self, int level, const char* text);
    void Run();
    // With m_mutex held; the message's id, or 0 when it could not be queued.
    int PublishLocked(const std::string& topic, const std::string& payload);
    // With m_mutex held: the spool's oldest event, when connected and none is on its way.
    void SendEventLocked();
    // Waits ms, or less when stopped; false when stopped.
    bool Pause(uint32_t ms);

    DaemonConfig m_config;
    ReconnectDelays m_delays;
    mosquitto* m_client = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_answered{false}; // the broker accepted a connection since the last try began

    std::mutex m_mutex; // the states, and publishing them in order
    std::vector<std::pair<std::string, std::string>> m_retained;
    EventSpool* m_spool = nullptr;
    struct EventOnItsWay
    {
        uint64_t seq;
        int messageId;
    };
    std::optional<EventOnItsWay> m_eventOnItsWay;

    std::mutex m_loopMutex; // a connection's start against a stop's disconnection
    bool m_looping = false; // the network loop runs a connection: a disconnection wakes it

    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
    int m_offlineId = 0; // the stop's "offline", until the broker has it
    bool m_offlineDelivered = false;

    std::mutex m_controlMutex;
    std::condition_variable m_controlArrived;
    std::vector<ControlMessage> m_control;
    std::function<void()> m_controlWake;

    // The connection's problems, told once until they change or the broker
    // accepts a connection.
    ProblemLog m_problems;

    // Why TLS failed in the present try, as OpenSSL put it; only the
    // network thread, which libmosquitto logs from, uses it.
    std::string m_tlsReason;
};
