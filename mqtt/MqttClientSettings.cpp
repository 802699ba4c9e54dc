#include "mqtt/MqttClientSettings.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <mosquitto.h>

#include "mqtt/ConfigError.h"

namespace
{
void Check(int result, const std::string& what)
{
    if (result != MOSQ_ERR_SUCCESS)
        throw ConfigError(what + ": " + (result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result)));
}
} // namespace

void ApplyClientSettings(mosquitto* client, const DaemonConfig& config)
{
    if (!config.username.empty())
        Check(mosquitto_username_pw_set(client, config.username.c_str(),
                                        config.password ? config.password->c_str() : nullptr),
              "Cannot set the user name");
    const TlsConfig& tls = config.tls;
    if (tls.Enabled())
    {
        const auto orNull = [](const std::string& file) { return file.empty() ? nullptr : file.c_str(); };
        Check(
            mosquitto_tls_set(client, tls.caFile.c_str(), nullptr, orNull(tls.certFile), orNull(tls.keyFile), nullptr),
            "TLS: cannot use ca_file, cert_file or key_file");
        // The broker's certificate and its host name are verified, always.
        Check(mosquitto_tls_opts_set(client, 1, nullptr, nullptr), "TLS: cannot turn verification on");
        Check(mosquitto_tls_insecure_set(client, false), "TLS: cannot turn host name verification on");
    }
}

void InitMosquittoOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}
