#pragma once

#include <string>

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

// The reason in one of libmosquitto's log lines when it tells an OpenSSL
// error ("OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify
// failed" gives "certificate verify failed"); empty for any other line.
// libmosquitto reports a failed TLS connection only as "A TLS error
// occurred."; this is what went wrong.
std::string OpenSslReason(int level, const char* text);

// A failed TLS connection's reason for the log: "TLS: " and what it means
// for the settings, with OpenSSL's words.
std::string TlsFailure(const std::string& openSslReason);
