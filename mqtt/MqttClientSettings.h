#pragma once

#include "mqtt/DaemonConfig.h"

struct mosquitto;

// The broker login and TLS settings of a configuration, set on a libmosquitto
// client: the user name and password, and with TLS the certificate
// authorities, the client's own certificate and key, and verification of the
// broker's certificate and host name (always). A ConfigError when
// libmosquitto refuses them (the TLS files, say).
void ApplyClientSettings(mosquitto* client, const DaemonConfig& config);

// Makes sure libmosquitto is initialised, once for the process.
void InitMosquittoOnce();
