// The events on their way from the simulated power supply through the spool
// and the daemon's connection to a real mosquitto on loopback: in the order
// raised, each once, through a broker that is killed and started again.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/hid/HidBus.h"
#include "mqtt/DaemonConfig.h"
#include "mqtt/EventSpool.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/StatusPublisher.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "tests/mqtt/LoopbackConfig.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/TestFolder.h"
#include "tests/mqtt/TopicSubscriber.h"

namespace
{
using nlohmann::json;

const std::pair<std::string, std::string> Daemon{"van", "daemon-secret"};
const std::pair<std::string, std::string> Watcher{"watcher", "watcher-secret"};

DaemonConfig ConfigFor(int port, const std::string& spoolFile)
{
    DaemonConfig complete = LoopbackConfig(port, [&](DaemonConfig& config) {
        config.deadBandVolts = 0.1;
        config.spoolFile = spoolFile;
        config.username = Daemon.first;
    });
    complete.password = Daemon.second;
    return complete;
}

struct EventDeliveryTest : testing::Test
{
    TestFolder folder;
    MosquittoBroker broker{{Daemon, Watcher}};
    DaemonConfig config = ConfigFor(broker.Port(), folder.File("events.spool"));
    std::optional<TopicSubscriber> subscriber{std::in_place, broker.Port(), "quorrel/van/events", Watcher.first,
                                              Watcher.second};
    EventSpool spool{config.spoolFile, 1000};
    MqttConnection connection{config, ReconnectDelays{10, 50}};
    // The device side, on a simulated power supply with timers of its own.
    ManualClock supplyTime;
    SimulatedHidBus bus{supplyTime};
    const int supply = bus.AddPowerSupply();
    ManualClock clock;
    StatusPublisher publisher{config, bus, Clock::System(), clock, connection, &spool};

    EventDeliveryTest()
    {
        connection.DeliverEvents(spool);
        connection.Start();
    }

    // Whether the spool comes to be empty, the last acknowledgement having
    // come back to the daemon (a moment after the subscriber has the event).
    bool AwaitSpoolEmpty() const
    {
        const auto giveUp = std::chrono::steady_clock::now() + TopicSubscriber::Bound;
        while (spool.Waiting() != 0)
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    json NextEvent()
    {
        const std::string payload = subscriber->NextPayload(config.EventsTopic());
        return payload.empty() ? json() : json::parse(payload);
    }
};
} // namespace

TEST_F(EventDeliveryTest, TheDevicesEventsGoOutInOrder)
{

    struct Step
    {
        const char* name;
        std::function<void()> move;
        std::vector<json> events; // what each must hold, besides "time" and "seq"
    };
    const Step steps[] = {
        {"found", [] {}, {{{"event", "device"}, {"state", "found"}, {"firmware", "4.3"}}}},
        {"ignition off: 9.35 V, below the LOW limit",
         [&] { bus.PowerSupply(supply).SetIgnitionCount(60); },
         {{{"event", "ignition"}, {"state", "off"}, {"voltage", 9.35}, {"limit", 9.97}}}},
        {"input down to 11.53 V, below deep discharge",
         [&] { bus.PowerSupply(supply).SetInputCount(74); },
         {{{"event", "input_voltage"},
           {"threshold", "Min. VIN voltage deep discharge"},
           {"direction", "below"},
           {"voltage", 11.53}}}},
        {"mode",
         [&] { bus.PowerSupply(supply).SetMode(3); },
         {{{"event", "mode"}, {"from", 1}, {"from_name", "Automotive"}, {"to", 3}, {"to_name", "UPS"}}}},
        {"unplugged", [&] { bus.Unplug(supply); }, {{{"event", "device"}, {"state", "lost"}}}},
    };
    uint64_t seq = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.move();
        // A poll takes the status asked at the poll before: a change on the
        // device shows at the second poll after it.
        publisher.Poll();
        publisher.Poll();
        for (const json& expected : step.events)
        {
            const json event = NextEvent();
            ASSERT_TRUE(event.is_object());
            EXPECT_EQ(event.at("seq").get<uint64_t>(), ++seq);
            EXPECT_TRUE(event.at("time").is_string());
            for (const auto& [key, value] : expected.items())
                EXPECT_EQ(event.value(key, json()), value) << key << " in " << event.dump();
        }
    }
    EXPECT_TRUE(AwaitSpoolEmpty());
    EXPECT_TRUE(subscriber->Untaken(config.EventsTopic()).empty());
}

// Another program holds the device's memory lock when the device is found:
// its limits cannot be read, so the ignition's event waits while the others
// go. Once the lock is free and the retry is due, the limits are read, and
// the daemon lets the lock go at once.
TEST_F(EventDeliveryTest, LimitEventsWaitWhileAnotherProgramHoldsTheMemory)
{
    // The other program: a port of its own on the device that holds the lock
    // (and reads nothing, so that it takes none of the daemon's answers).
    const std::unique_ptr<HidPort> other = bus.Open(bus.PathOf(supply));
    ASSERT_EQ(other->TryLockMemory(), HidLockResult::Taken);

    publisher.Poll();
    EXPECT_EQ(NextEvent().value("state", ""), "found");
    bus.PowerSupply(supply).SetIgnitionCount(60); // 9.35 V: off, were the limits known
    bus.PowerSupply(supply).SetMode(3);
    publisher.Poll(); // takes the status asked before the change
    publisher.Poll();
    EXPECT_EQ(NextEvent().value("event", ""), "mode");

    other->UnlockMemory();
    clock.Advance(10000);
    publisher.Poll(); // the limits now, and where the ignition stands: off
    // The daemon holds the lock no longer: the other program takes it again.
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Taken);
    other->UnlockMemory();

    bus.PowerSupply(supply).SetIgnitionCount(90); // 14.02 V
    publisher.Poll();
    publisher.Poll();
    const json event = NextEvent();
    EXPECT_EQ(event.value("event", ""), "ignition") << event.dump();
    EXPECT_EQ(event.value("state", ""), "on") << event.dump();
    EXPECT_EQ(event.value("seq", 0), 3) << "an ignition event before it";
}

TEST_F(EventDeliveryTest, ABrokerKilledAndStartedAgainGetsEveryEventOnceInOrder)
{
    spool.Raise({{"event", "mode"}, {"n", 1}});
    EXPECT_EQ(NextEvent().value("n", 0), 1);
    // Its acknowledgement back at the daemon: a broker killed before that
    // would make the resend a duplicate (which "seq" lets a consumer drop).
    EXPECT_TRUE(AwaitSpoolEmpty());

    // Events raised after the broker went (the first perhaps before the
    // connection knows it) wait in the spool.
    subscriber.reset();
    broker.Kill();
    for (int n = 2; n <= 6; ++n)
        spool.Raise({{"event", "mode"}, {"n", n}});

    // Back on the same port, but the daemon is let in only once the watcher
    // has subscribed: what it delivers then must reach the watcher.
    broker.SetUsers({Watcher});
    broker.Start();
    subscriber.emplace(broker.Port(), "quorrel/van/events", Watcher.first, Watcher.second);
    broker.SetUsers({Daemon, Watcher});
    broker.Reload();

    for (int n = 2; n <= 6; ++n)
    {
        const json event = NextEvent();
        EXPECT_EQ(event.value("n", 0), n) << event.dump();
        EXPECT_EQ(event.value("seq", 0), n) << event.dump();
    }
    // Each once: a marker raised last is the next thing to come.
    spool.Raise({{"event", "mode"}, {"n", 7}});
    EXPECT_EQ(NextEvent().value("n", 0), 7);
    EXPECT_TRUE(subscriber->Untaken(config.EventsTopic()).empty());
    EXPECT_TRUE(AwaitSpoolEmpty());
}
