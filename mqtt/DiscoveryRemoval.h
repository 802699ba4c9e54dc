#pragma once

#include "mqtt/DaemonConfig.h"

// quorrel-mqtt --remove-discovery: connects to the broker on its own (not
// as the daemon's client id, no will, nothing said on the availability
// topic, so a daemon still running is left alone), publishes an empty
// retained payload to every discovery topic of the vehicle, which makes the
// broker forget them and Home Assistant remove the entities, waits until the
// broker has acknowledged each, and disconnects. Whether ha_discovery is on
// does not matter. Returns the exit status: 0 when the broker took them all,
// 1 (told in the log) when it could not be reached, refused the connection
// or did not acknowledge them in time. A ConfigError when libmosquitto
// refuses the settings.
int RemoveDiscovery(const DaemonConfig& config);
