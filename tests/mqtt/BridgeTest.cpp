// The fleet's way, as the README shows it: the daemon publishes to the
// vehicle's own broker, which bridges quorrel/# to a central one. Both are
// real mosquittos on loopback; the daemon runs as a process of its own.
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/mqtt/DaemonProcess.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/TestFolder.h"
#include "tests/mqtt/TopicSubscriber.h"

namespace
{
std::string BridgeTo(int centralPort)
{
    return "connection central\n"
           "address 127.0.0.1:" +
           std::to_string(centralPort) +
           "\n"
           "topic quorrel/# out 1\n"
           "remote_clientid quorrel-bridge-van\n"
           "cleansession false\n";
}
} // namespace

TEST(BridgeTest, TheCentreGetsTheStatusTheEventsAndTheWillThroughTheVehiclesBroker)
{
    TestFolder folder;
    MosquittoBroker central;
    TopicSubscriber centre(central.Port(), "quorrel/van/#");
    MosquittoBroker vehicle({}, std::nullopt, BridgeTo(central.Port()));
    // The bridge is up before the daemon starts: events are not retained.
    ASSERT_TRUE(vehicle.AwaitLog("Received CONNACK on connection local.quorrel-bridge-van")) << vehicle.Log();

    const std::string log = folder.File("daemon.log");
    DaemonProcess daemon({"--simulate", "--host", "127.0.0.1", "--port", std::to_string(vehicle.Port()), "--vehicle-id",
                          "van", "--poll-interval", "0.05", "--spool-file", folder.File("events.spool")},
                         log);
    EXPECT_EQ(centre.NextPayload("quorrel/van/availability"), "online") << ReadText(log);
    EXPECT_EQ(centre.NextPayload("quorrel/van/device"), "present");
    const nlohmann::json status = nlohmann::json::parse(centre.NextPayload("quorrel/van/status"));
    EXPECT_EQ(status.at("mode_name"), "Automotive");
    const nlohmann::json found = nlohmann::json::parse(centre.NextPayload("quorrel/van/events"));
    EXPECT_EQ(found.value("event", ""), "device");
    EXPECT_EQ(found.value("state", ""), "found");
    EXPECT_EQ(found.value("seq", 0), 1);

    // The vehicle's broker speaks the daemon's will, and the bridge carries it.
    daemon.Signal(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(daemon.Wait()));
    EXPECT_EQ(centre.NextPayload("quorrel/van/availability"), "offline");
}
