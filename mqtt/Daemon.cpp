#include "mqtt/Daemon.h"

#include <signal.h>
#include <unistd.h>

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
#include "mqtt/SettingsCheck.h"
#include "mqtt/StartupPages.h"
#include "mqtt/StatusPublisher.h"
#include "support/Clock.h"
#include "support/Diagnostics.h"

namespace
{
// The signals the main loop waits for, between two polls: those that stop
// the daemon, and WakeSignal, which the connection's thread sends when a
// command on a set topic is waiting, so that it is carried out at once
// rather than at the next poll. They are blocked in every thread (the
// threads started later inherit the mask) and taken only by the main loop's
// wait, so a stop always comes between two polls.
constexpr int WakeSignal = SIGUSR1;

sigset_t AwaitedSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, WakeSignal);
    return signals;
}

enum class Awaited
{
    TimeUp,
    Wake,
    Stop
};

// Waits up to ms for one of the signals.
Awaited AwaitSignal(const sigset_t& signals, uint32_t ms)
{
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    for (;;)
    {
        const int signal = sigtimedwait(&signals, nullptr, &wait);
        if (signal == WakeSignal)
            return Awaited::Wake;
        if (signal > 0)
            return Awaited::Stop;
        if (errno != EINTR)
            return Awaited::TimeUp; // EAGAIN
    }
}

} // namespace

int RunDaemon(int argc, char** argv)
{
    // A broker that closes the connection under a TLS write must not end the daemon.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = AwaitedSignals();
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

    connection->OnControlWaiting([] { ::kill(::getpid(), WakeSignal); });
    connection->Start();
    {
        std::unique_ptr<SettingsCheck> settingsCheck;
        if (config.referenceSettings)
            settingsCheck = std::make_unique<SettingsCheck>(config, *config.referenceSettings, Clock::System(),
                                                            *connection, *spool);
        StatusPublisher publisher(config, bus, Clock::System(), Clock::System(), *connection, spool.get(),
                                  settingsCheck.get());
        bool settled = false;
        do
        {
            publisher.Poll();
            // Once connected and publishing, what start-up alone used is given
            // back; a later reconnection maps again what it needs.
            if (!settled && connection->Connected() && publisher.Publishing())
            {
                settled = true;
                ReleaseStartupPages();
            }
        } while (AwaitSignal(signals, config.pollIntervalMs) != Awaited::Stop);
    }
    connection->Stop();
    LogLine("Stopped");
    return 0;
}
