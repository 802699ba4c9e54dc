#pragma once

#include <functional>

#include "mqtt/DaemonConfig.h"

// The daemon's settings for a broker of the test's own on loopback, for the
// vehicle "van": adjust sets what the test is about, and CompleteConfig
// derives the rest, as the daemon does once it has read its settings.
inline DaemonConfig LoopbackConfig(int port, const std::function<void(DaemonConfig&)>& adjust = {})
{
    DaemonConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.vehicleId = "van";
    if (adjust)
        adjust(config);
    return CompleteConfig(config, "unused");
}
