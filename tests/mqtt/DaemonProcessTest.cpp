// quorrel-mqtt as a program: on the simulated power supply against a real
// mosquitto on loopback; killed, stopped, or refusing its configuration.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt/DaemonConfig.h"
#include "mqtt/EventSpool.h"
#include "mqtt/HaDiscovery.h"
#include "mqtt/MqttConnection.h"
#include "tests/mqtt/DaemonProcess.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/TestFolder.h"
#include "tests/mqtt/TopicSubscriber.h"

namespace
{
// Runs the daemon as a child process against a real broker and judges it from outside, by what
// subscribers receive, what the broker logs, how the process ends and what it wrote to its log.
// Every test gets a folder and broker of its own. The folder is declared first because the log and
// spool paths are made from it, and the arguments take their port from the broker. Daemons started
// one after another in a test share the spool file, so a later one finds the events an earlier one
// left.
struct DaemonProcessTest : testing::Test
{
    TestFolder folder;
    MosquittoBroker broker;
    const std::string log = folder.File("daemon.log");
    const std::string spoolFile = folder.File("events.spool");

    std::vector<std::string> Args(const std::string& pollInterval = "0.05") const
    {
        return {"--simulate",   "--host", "127.0.0.1",       "--port",     std::to_string(broker.Port()),
                "--vehicle-id", "van",    "--poll-interval", pollInterval, "--spool-file",
                spoolFile};
    }
};
} // namespace

TEST_F(DaemonProcessTest, KilledItLeavesOfflineByItsLastWill)
{
    // Subscribed before the daemon starts, so "online" and the later "offline" are both seen as
    // they come; a latecomer would get only the last one retained.
    TopicSubscriber subscriber(broker.Port(), "quorrel/van/#");
    DaemonProcess daemon(Args(), log);
    EXPECT_EQ(subscriber.NextPayload("quorrel/van/availability"), "online") << ReadText(log);
    EXPECT_EQ(subscriber.NextPayload("quorrel/van/device"), "present") << ReadText(log);
    const nlohmann::json status = nlohmann::json::parse(subscriber.NextPayload("quorrel/van/status"));
    EXPECT_EQ(status.at("mode_name"), "Automotive");

    // No word from the daemon: the broker speaks its will.
    daemon.Signal(SIGKILL);
    // True only for a process ended by a signal, so a daemon that had already exited by itself
    // fails here. Wait() also clears the pid, which keeps the destructor from killing it again.
    EXPECT_TRUE(WIFSIGNALED(daemon.Wait()));
    EXPECT_EQ(subscriber.NextPayload("quorrel/van/availability"), "offline");
    // A client that sends DISCONNECT makes the broker drop its will, so its absence from the log
    // shows that "offline" was the will and not the daemon's own message.
    EXPECT_EQ(broker.Log().find("Received DISCONNECT"), std::string::npos) << broker.Log();
    // The retained flag is set on a stored message sent to a new subscription, so it takes a
    // second subscriber to show that the will was left for those who come later.
    TopicSubscriber late(broker.Port(), "quorrel/van/availability");
    const auto retained = late.Next("quorrel/van/availability");
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->payload, "offline");
    EXPECT_TRUE(retained->retained);
}

// One subscriber outlasts both daemons, so each round must bring its own "online" and "offline",
// in that order.
TEST_F(DaemonProcessTest, StoppedItSaysOfflineItselfAndExitsWithZero)
{
    TopicSubscriber subscriber(broker.Port(), "quorrel/van/#");
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(strsignal(signal));
        DaemonProcess daemon(Args(), log);
        EXPECT_EQ(subscriber.NextPayload("quorrel/van/availability"), "online") << ReadText(log);
        subscriber.Next("quorrel/van/status"); // it has polled: the stop comes between two polls
        daemon.Signal(signal);
        const int status = daemon.Wait();
        // The exit code means something only if the process exited by itself; a daemon that left
        // the signal to its default action would have died of it and fails the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(log);
        EXPECT_EQ(subscriber.NextPayload("quorrel/van/availability"), "offline");
    }
    // Said by the daemon and followed by a clean disconnection, so the broker
    // had no will to speak.
    EXPECT_NE(broker.Log().find("Received DISCONNECT from quorrel-van"), std::string::npos) << broker.Log();
}

// A command is carried out when it comes, not at the next poll: here the
// next poll is an hour away.
TEST_F(DaemonProcessTest, ACommandWakesItBetweenTwoPolls)
{
    // With 3600 seconds between polls, a second status within the subscriber's wait can be put
    // down to the command alone.
    std::vector<std::string> args = Args("3600");
    args.insert(args.end(), {"--allow-control", "on"});
    TopicSubscriber subscriber(broker.Port(), "quorrel/van/#");
    DaemonProcess daemon(args, log);
    const auto first = subscriber.Next("quorrel/van/status");
    ASSERT_TRUE(first) << ReadText(log);
    ASSERT_EQ(nlohmann::json::parse(first->payload).at("aux_on"), false);
    subscriber.Publish("quorrel/van/set/aux_on", "ON");
    const auto switched = subscriber.Next("quorrel/van/status");
    ASSERT_TRUE(switched) << ReadText(log);
    EXPECT_EQ(nlohmann::json::parse(switched->payload).at("aux_on"), true);
}

TEST_F(DaemonProcessTest, ABadConfigurationEndsItWithTwoBeforeItConnects)
{
    // Mode 0644 lets group and others read the file, which is what the second case must be refused
    // for.
    const std::string shared = folder.Write("shared-secret", "s3cret\n", 0644);
    const std::string port = std::to_string(broker.Port());
    // Each message is looked for as a part of the log, so a case may give just the words that tell
    // its refusal from the others.
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"bad port", {"--port", "0"}, "quorrel-mqtt: --port: port: \"0\" is not a whole number from 1 to 65535\n"},
        {"password others can read",
         {"--port", port, "--username", "u", "--password-file", shared},
         "may be read or changed by group or others"},
        {"vehicle id with /",
         {"--port", port, "--vehicle-id", "a/b"},
         "vehicle_id holds a character MQTT topics give a meaning"},
        {"spool in a folder that is not there",
         {"--port", port, "--spool-file", folder.File("missing/events.spool")},
         "spool_file: cannot write"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Args() is not used here: each case brings its own port, and some their own vehicle id or
        // spool file, so none of these is given twice.
        std::vector<std::string> args = {"--simulate", "--host", "127.0.0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DaemonProcess daemon(args, log);
        const int status = daemon.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << ReadText(log);
        EXPECT_NE(ReadText(log).find(c.message), std::string::npos) << ReadText(log);
    }
    // Looked at once all cases have ended: a daemon that connected first and checked its
    // configuration afterwards would have left a line here.
    EXPECT_EQ(broker.Log().find("New client connected"), std::string::npos) << broker.Log();
}

// Five events are expected over three writers of one spool file: seq 1 to 3 from the earlier
// spool, 4 from the run that is killed and 5 from the run that delivers them all. The numbering
// must therefore go on across restarts.
TEST_F(DaemonProcessTest, EventsOnDiskAtAPowerCutArriveAfterTheRestartInOrder)
{
    {
        // Left by an earlier run that never reached the broker.
        EventSpool earlier(spoolFile, 100);
        // The number n repeats the seq each event should get, so a mix-up between content and
        // numbering shows. The block ends before the daemon opens the same file.
        for (int n = 1; n <= 3; ++n)
            earlier.Raise({{"event", "mode"}, {"n", n}});
    }
    // With the broker gone before the daemon starts, nothing can be delivered and the file must
    // keep every event.
    broker.Kill();
    {
        DaemonProcess daemon(Args(), log);
        // The power goes once the device's found event is on the disk.
        const auto giveUp = std::chrono::steady_clock::now() + TopicSubscriber::Bound;
        // The three earlier events have no "state", so this text can come only from the daemon now
        // running.
        while (ReadText(spoolFile).find(R"("state":"found")") == std::string::npos)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << ReadText(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // SIGKILL cannot be caught, so the daemon gets no chance to write or tidy up anything
        // more.
        daemon.Signal(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(daemon.Wait()));
    }

    broker.Start();
    // The subscriber is there before the daemon, so the first event delivered already has a
    // listener.
    TopicSubscriber subscriber(broker.Port(), "quorrel/van/events");
    DaemonProcess daemon(Args(), log);
    for (int seq = 1; seq <= 5; ++seq)
    {
        const std::string payload = subscriber.NextPayload("quorrel/van/events");
        ASSERT_FALSE(payload.empty()) << ReadText(log);
        const nlohmann::json event = nlohmann::json::parse(payload);
        EXPECT_EQ(event.at("seq"), seq) << payload;
        if (seq <= 3)
            EXPECT_EQ(event.at("n"), seq) << payload;
        else // the killed run's find, then this run's
            EXPECT_EQ(event.at("state"), "found") << payload;
    }
}

TEST_F(DaemonProcessTest, RemoveDiscoveryClearsEveryDiscoveryTopicAndExitsWithZero)
{
    DaemonConfig config;
    config.vehicleId = "van";
    // The topics are taken from DiscoveryMessages itself, so the test covers whatever it returns.
    // Only the topics are used below, which is why the version may be empty.
    const std::vector<DiscoveryMessage> messages = DiscoveryMessages(CompleteConfig(config, "unused"), "");
    TopicSubscriber subscriber(broker.Port(), "homeassistant/#");
    TopicSubscriber status(broker.Port(), "quorrel/van/#");
    {
        std::vector<std::string> args = Args();
        args.insert(args.end(), {"--ha-discovery", "on"});
        DaemonProcess daemon(args, log);
        // Announced at once, then again with the firmware version from the first status.
        for (const DiscoveryMessage& message : messages)
            for (bool versioned = false; !versioned;)
            {
                // Takes the announcements up to the versioned one out of the way, so that the next
                // message looked for on this topic is the one that clears it.
                const auto announced = subscriber.Next(message.topic);
                ASSERT_TRUE(announced) << ReadText(log);
                versioned = nlohmann::json::parse(announced->payload).at("device").contains("sw_version");
            }
        daemon.Signal(SIGTERM);
        daemon.Wait();
        // Both are taken here, so anything found untaken on this topic at the end would have come
        // from the removal.
        EXPECT_EQ(status.NextPayload("quorrel/van/availability"), "online");
        EXPECT_EQ(status.NextPayload("quorrel/van/availability"), "offline");
    }

    std::vector<std::string> args = Args();
    args.push_back("--remove-discovery");
    DaemonProcess removal(args, log);
    const int exit = removal.Wait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << ReadText(log);
    for (const DiscoveryMessage& message : messages)
    {
        const auto cleared = subscriber.Next(message.topic);
        ASSERT_TRUE(cleared) << ReadText(log);
        // An empty retained payload is how MQTT deletes a retained message.
        EXPECT_EQ(cleared->payload, "");
    }

    // Nothing is left retained, and the removal said nothing about the daemon's availability.
    TopicSubscriber late(broker.Port(), "#");
    DaemonConfig marker;
    marker.host = "127.0.0.1";
    marker.port = broker.Port();
    marker.vehicleId = "marker";
    // A second client whose "online" marks a point in time: once the late subscriber has it, the
    // messages retained before have arrived too, and an empty queue means nothing was retained
    // rather than not yet received.
    MqttConnection connection(CompleteConfig(marker, "unused"));
    connection.Start();
    EXPECT_EQ(late.NextPayload("quorrel/marker/availability"), "online");
    for (const DiscoveryMessage& message : messages)
        EXPECT_TRUE(late.Untaken(message.topic).empty()) << message.topic;
    const auto availability = late.Untaken("quorrel/van/availability");
    // The one left is the "offline" retained when the first daemon was stopped.
    ASSERT_EQ(availability.size(), 1u);
    EXPECT_EQ(availability[0].payload, "offline");
    EXPECT_TRUE(status.Untaken("quorrel/van/availability").empty());
}

// Exit code 1 sets a broker that cannot be reached apart from a refused configuration, which ends
// with 2.
TEST_F(DaemonProcessTest, RemoveDiscoveryWithoutABrokerFailsWithOne)
{
    std::vector<std::string> args = Args();
    args.push_back("--remove-discovery");
    broker.Kill();
    DaemonProcess removal(args, log);
    const int exit = removal.Wait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << ReadText(log);
    EXPECT_NE(ReadText(log).find("Cannot reach the broker at 127.0.0.1:"), std::string::npos) << ReadText(log);
}
