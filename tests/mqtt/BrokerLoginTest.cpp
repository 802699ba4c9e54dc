// The daemon logs in to a broker that admits known users only, with the
// password from its file; a wrong one is refused, and the daemon goes on.
#include <string>

#include <gtest/gtest.h>

#include "mqtt/DaemonConfig.h"
#include "mqtt/MqttConnection.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/TestFolder.h"
#include "tests/mqtt/TopicSubscriber.h"

TEST(BrokerLoginTest, TheUserNameAndThePasswordFromItsFileLogIn)
{
    MosquittoBroker broker({{"quorrel", "s3cret #1"}, {"watcher", "look"}});
    TestFolder folder;
    TopicSubscriber subscriber(broker.Port(), "quorrel/#", "watcher", "look");

    // Each vehicle gets a password file of its own, so the second configuration does not overwrite
    // the first one's. The mode is 0600 because a file that others may read is refused. The line
    // end is not part of the password, and the host name "unused" plays no part as the vehicle id
    // is set.
    const auto configFor = [&](const std::string& vehicle, const std::string& password) {
        DaemonConfig config;
        config.host = "127.0.0.1";
        config.port = broker.Port();
        config.vehicleId = vehicle;
        config.username = "quorrel";
        config.passwordFile = folder.Write(vehicle + ".password", password + "\n", 0600);
        return CompleteConfig(config, "unused");
    };

    const DaemonConfig wrong = configFor("intruder", "s3cret");
    MqttConnection refused(wrong, ReconnectDelays{10, 50});
    refused.Start();
    // Waits for the broker's refusal first. Checked right after Start(), Connected() could be
    // false merely because no attempt had been made yet.
    EXPECT_TRUE(broker.AwaitLog("disconnected, not authorised.")) << broker.Log();
    EXPECT_FALSE(refused.Connected());

    const DaemonConfig right = configFor("van", "s3cret #1");
    MqttConnection admitted(right, ReconnectDelays{10, 50});
    admitted.Start();
    EXPECT_EQ(subscriber.NextPayload(right.AvailabilityTopic()), "online");
    EXPECT_NE(broker.Log().find("as quorrel-van (p2, c1, k60, u'quorrel')"), std::string::npos) << broker.Log();
    // The subscriber listens to all of quorrel/#, so a message from the refused connection would
    // have been noted here.
    EXPECT_TRUE(subscriber.Untaken(wrong.AvailabilityTopic()).empty());
}
