// The daemon over TLS to a real mosquitto whose listener has a certificate
// of the test's own authority: it verifies the broker's certificate and host
// name, logs in with a password or its own certificate, and says clearly in
// its log why a broker it does not trust, or that does not admit it, is
// refused. The test's subscriber listens on the broker's plain listener.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/mqtt/DaemonProcess.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/TestCertificates.h"
#include "tests/mqtt/TestFolder.h"
#include "tests/mqtt/TopicSubscriber.h"

namespace
{
struct TlsTest : testing::Test
{
    TestFolder folder;
    TestCertificates centre{folder.File(""), "centre"};
    TestCertificates::Pair server = centre.Server();
    const std::string log = folder.File("daemon.log");

    MosquittoBroker::Tls BrokerTls(bool requireCertificate = false) const
    {
        return {centre.Authority(), server.cert, server.key, requireCertificate};
    }

    // The daemon on the simulated power supply, to the broker's TLS listener.
    std::vector<std::string> Args(const MosquittoBroker& broker, const std::string& caFile) const
    {
        return {"--simulate",
                "--host",
                "127.0.0.1",
                "--port",
                std::to_string(broker.TlsPort()),
                "--vehicle-id",
                "van",
                "--ca-file",
                caFile,
                "--poll-interval",
                "0.05",
                "--spool-file",
                folder.File("events.spool")};
    }

    // Runs until it publishes its status; then it is stopped and must say
    // "offline" and exit with 0.
    void ExpectPublishes(const MosquittoBroker& broker, const std::vector<std::string>& args)
    {
        TopicSubscriber subscriber(broker.Port(), "quorrel/van/#");
        DaemonProcess daemon(args, log);
        EXPECT_EQ(subscriber.NextPayload("quorrel/van/availability"), "online") << ReadText(log);
        const nlohmann::json status = nlohmann::json::parse(subscriber.NextPayload("quorrel/van/status"));
        EXPECT_EQ(status.at("mode_name"), "Automotive");
        EXPECT_TRUE(AwaitText(log, "Connected to the broker at 127.0.0.1:" + std::to_string(broker.TlsPort())))
            << ReadText(log);
        daemon.Signal(SIGTERM);
        const int exit = daemon.Wait();
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << ReadText(log);
        EXPECT_EQ(subscriber.NextPayload("quorrel/van/availability"), "offline");
    }
};
} // namespace

TEST_F(TlsTest, ItPublishesOverTlsToABrokerItsAuthoritySigned)
{
    MosquittoBroker broker({}, BrokerTls());
    ExpectPublishes(broker, Args(broker, centre.Authority()));
}

TEST_F(TlsTest, ABrokerCertificateFromAnotherAuthorityIsRefusedWithAClearLogLine)
{
    MosquittoBroker broker({}, BrokerTls());
    TestCertificates stranger(folder.File(""), "stranger");
    TopicSubscriber subscriber(broker.Port(), "quorrel/van/#");
    DaemonProcess daemon(Args(broker, stranger.Authority()), log);
    EXPECT_TRUE(AwaitText(log, "Cannot reach the broker at 127.0.0.1:" + std::to_string(broker.TlsPort()) +
                                   ": TLS: the broker's certificate is not trusted: ca_file's authorities did not "
                                   "sign it, or it is not made out to the name in host (certificate verify failed)\n"))
        << ReadText(log);
    EXPECT_TRUE(broker.AwaitLog("alert unknown ca")) << broker.Log();
    EXPECT_TRUE(subscriber.Untaken("quorrel/van/availability").empty());

    // The removal of the discovery messages says the same, and fails.
    std::vector<std::string> args = Args(broker, stranger.Authority());
    args.push_back("--remove-discovery");
    const std::string removalLog = folder.File("removal.log");
    DaemonProcess removal(args, removalLog);
    const int exit = removal.Wait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << ReadText(removalLog);
    EXPECT_NE(ReadText(removalLog).find("TLS: the broker's certificate is not trusted"), std::string::npos)
        << ReadText(removalLog);
}

TEST_F(TlsTest, AWrongPasswordOverTlsIsRefusedWithAClearLogLine)
{
    MosquittoBroker broker({{"quorrel", "s3cret"}}, BrokerTls());
    std::vector<std::string> args = Args(broker, centre.Authority());
    args.insert(args.end(), {"--username", "quorrel", "--password-file", folder.Write("password", "wrong\n")});
    DaemonProcess daemon(args, log);
    EXPECT_TRUE(AwaitText(log, "The broker at 127.0.0.1:" + std::to_string(broker.TlsPort()) +
                                   " refused the connection: Connection Refused: not authorised."))
        << ReadText(log);
    EXPECT_TRUE(broker.AwaitLog("disconnected, not authorised.")) << broker.Log();
}

TEST_F(TlsTest, ABrokerThatRequiresAClientCertificateAdmitsTheDaemonWithItsOwn)
{
    MosquittoBroker broker({}, BrokerTls(true));
    {
        DaemonProcess without(Args(broker, centre.Authority()), log);
        EXPECT_TRUE(AwaitText(log, "Cannot reach the broker at 127.0.0.1:" + std::to_string(broker.TlsPort()) +
                                       ": TLS: the broker asks for this client's certificate (cert_file and key_file)"))
            << ReadText(log);
    }
    const TestCertificates::Pair client = centre.Client();
    std::vector<std::string> args = Args(broker, centre.Authority());
    args.insert(args.end(), {"--cert-file", client.cert, "--key-file", client.key});
    ExpectPublishes(broker, args);
}
