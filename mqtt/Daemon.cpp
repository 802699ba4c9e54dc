#include "mqtt/Daemon.h"

#include <signal.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "cli/ExitStatus.h"
#include "cli/SimulatedSupply.h"
#include "device/hid/linux/UdevHidBus.h"
#include "mqtt/ConfigError.h"
#include "mqtt/DaemonCommandLine.h"
#include "mqtt/DaemonLog.h"
#include "mqtt/DiscoveryRemoval.h"
#include "mqtt/EventSpool.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/StatusPublisher.h"
#include "support/Clock.h"
#include "support/Diagnostics.h"

namespace
{
// The signals that stop the daemon. They are blocked in every thread (the
// threads started later inherit the mask) and taken only by the main loop's
// wait, so a stop always comes between two polls.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// Waits up to ms for a stop signal; true when one came.
bool StopSignalWithin(const sigset_t& signals, uint32_t ms)
{
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    for (;;)
    {
        if (sigtimedwait(&signals, nullptr, &wait) > 0)
            return true;
        if (errno != EINTR)
            return false; // EAGAIN: the time is up
    }
}
} // namespace

int RunDaemon(int argc, char** argv)
{
    // A broker that closes the connection under a TLS write must not end the daemon.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    SetDiagnosticsStream(stderr);

    const DaemonStart start = ReadDaemonCommandLine(argc, argv, HostName());
    if (!start.config)
        return start.exitStatus;
    const DaemonConfig& config = *start.config;
    if (start.removeDiscovery)
    {
        try
        {
            return RemoveDiscovery(config);
        }
        catch (const ConfigError& error)
        {
            LogLine(error.what());
            return ConfigErrorExitStatus;
        }
    }

    std::unique_ptr<EventSpool> spool;
    std::unique_ptr<MqttConnection> connection;
    std::unique_ptr<SimulatedSupply> simulated;
    std::unique_ptr<HidBus> hidraw;
    try
    {
        spool = std::make_unique<EventSpool>(config.spoolFile, config.spoolLimit);
        connection = std::make_unique<MqttConnection>(config);
        connection->DeliverEvents(*spool);
        if (config.simulate)
            simulated = std::make_unique<SimulatedSupply>(std::string(), Clock::System());
        else
            hidraw = std::make_unique<UdevHidBus>();
    }
    catch (const ConfigError& error)
    {
        LogLine(error.what());
        return ConfigErrorExitStatus;
    }
    catch (const CommandFailure& failure)
    {
        LogLine(failure.what());
        return ConfigErrorExitStatus;
    }
    HidBus& bus = simulated ? simulated->Bus() : *hidraw;

    connection->Start();
    {
        StatusPublisher publisher(config, bus, Clock::System(), Clock::System(), *connection, spool.get());
        do
            publisher.Poll();
        while (!StopSignalWithin(signals, config.pollIntervalMs));
    }
    connection->Stop();
    LogLine("Stopped");
    return 0;
}
