#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mosquitto.h>

// A client of the test's broker subscribed to a topic filter, through
// libmosquitto, keeping every message it receives in order. Connected and
// subscribed when the constructor returns.
class TopicSubscriber
{
public:
    struct Message
    {
        std::string topic;
        std::string payload;
        bool retained;
    };

    // How long a wait for a message may last before the test fails; the
    // messages come within milliseconds, the bound is only a safety net.
    static constexpr auto Bound = std::chrono::seconds(10);

    // Anonymous, or as the user named, with this password.
    TopicSubscriber(int port, const std::string& filter, const std::string& user = {}, const std::string& password = {})
    {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        if (!user.empty())
        {
            EXPECT_EQ(mosquitto_username_pw_set(m_client, user.c_str(), password.c_str()), MOSQ_ERR_SUCCESS);
        }
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto& subscriber = *static_cast<TopicSubscriber*>(self);
            const std::lock_guard lock(subscriber.m_mutex);
            subscriber.m_messages.push_back(
                {message->topic, std::string(static_cast<const char*>(message->payload), message->payloadlen),
                 message->retain});
            subscriber.m_arrived.notify_all();
        });
        mosquitto_publish_callback_set(m_client, [](mosquitto*, void* self, int id) {
            auto& subscriber = *static_cast<TopicSubscriber*>(self);
            const std::lock_guard lock(subscriber.m_mutex);
            subscriber.m_acknowledged.push_back(id);
            subscriber.m_arrived.notify_all();
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
            auto& subscriber = *static_cast<TopicSubscriber*>(self);
            const std::lock_guard lock(subscriber.m_mutex);
            subscriber.m_subscribed = true;
            subscriber.m_arrived.notify_all();
        });
        EXPECT_EQ(mosquitto_connect(m_client, "127.0.0.1", port, 60), MOSQ_ERR_SUCCESS);
        EXPECT_EQ(mosquitto_subscribe(m_client, nullptr, filter.c_str(), 1), MOSQ_ERR_SUCCESS);
        EXPECT_EQ(mosquitto_loop_start(m_client), MOSQ_ERR_SUCCESS);
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_arrived.wait_for(lock, Bound, [this] { return m_subscribed; })) << "not subscribed";
    }
    ~TopicSubscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    TopicSubscriber(const TopicSubscriber&) = delete;
    TopicSubscriber& operator=(const TopicSubscriber&) = delete;

    // The first message on topic after those already taken from it, waited
    // for; nullopt (and a failure) when none comes.
    std::optional<Message> Next(const std::string& topic)
    {
        std::unique_lock lock(m_mutex);
        size_t& taken = m_taken[topic];
        std::optional<Message> found;
        const auto look = [&] {
            size_t seen = 0;
            for (const Message& message : m_messages)
                if (message.topic == topic && seen++ == taken)
                {
                    found = message;
                    return true;
                }
            return false;
        };
        if (!m_arrived.wait_for(lock, Bound, look))
        {
            ADD_FAILURE() << "no message on " << topic;
            return std::nullopt;
        }
        ++taken;
        return found;
    }

    // The payload of the next message on topic; "" when none came.
    std::string NextPayload(const std::string& topic)
    {
        const std::optional<Message> message = Next(topic);
        return message ? message->payload : std::string();
    }

    // Publishes through this client (QoS 1) and returns once the broker has
    // acknowledged it.
    void Publish(const std::string& topic, const std::string& payload, bool retain = false)
    {
        int id = 0;
        ASSERT_EQ(mosquitto_publish(m_client, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                    retain),
                  MOSQ_ERR_SUCCESS);
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_arrived.wait_for(
            lock, Bound,
            [&] { return std::find(m_acknowledged.begin(), m_acknowledged.end(), id) != m_acknowledged.end(); }))
            << "not acknowledged: " << topic;
    }

    // The messages on topic not taken yet, without waiting.
    std::vector<Message> Untaken(const std::string& topic)
    {
        const std::lock_guard lock(m_mutex);
        std::vector<Message> found;
        size_t seen = 0;
        for (const Message& message : m_messages)
            if (message.topic == topic && seen++ >= m_taken[topic])
                found.push_back(message);
        return found;
    }

private:
    mosquitto* m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Message> m_messages;
    std::map<std::string, size_t> m_taken;
    std::vector<int> m_acknowledged; // the ids of the messages published and acknowledged
    bool m_subscribed = false;
};
