/*
 * Carries a configuration's login and TLS settings over to a libmosquitto client, and turns
 * OpenSSL's error lines into text for the log. MqttConnection's OnLog passes its lines to
 * OpenSslReason and keeps the first reason of an attempt, which Run then hands to TlsFailure.
 */
#include "mqtt/MqttClientSettings.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <mosquitto.h>

#include "mqtt/ConfigError.h"

namespace
{
// OpenSSL's words for the TLS failures a configuration causes, and what they
// mean for it.
struct TlsFailureMeaning
{
    // Matched anywhere in OpenSSL's reason, upper and lower case as written.
    const char* reason;
    const char* meaning;
};
constexpr TlsFailureMeaning TlsFailureMeanings[] = {
    {"certificate verify failed",
     "the broker's certificate is not trusted: ca_file's authorities did not sign it, or it is not made out to the "
     "name in host"},
    {"alert certificate required", "the broker asks for this client's certificate (cert_file and key_file)"},
    {"alert unknown ca", "the broker does not trust this client's certificate (cert_file)"},
    {"alert bad certificate", "the broker does not accept this client's certificate (cert_file)"},
    {"wrong version number", "the broker does not speak TLS on this port"},
};

// errno holds the cause only for MOSQ_ERR_ERRNO; other results have libmosquitto's own text.
void Check(int result, const std::string& what)
{
    if (result != MOSQ_ERR_SUCCESS)
        throw ConfigError(what + ": " + (result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result)));
}
} // namespace

void ApplyClientSettings(mosquitto* client, const DaemonConfig& config)
{
    // Without a user name a configured password is not set either.
    if (!config.username.empty())
        Check(mosquitto_username_pw_set(client, config.username.c_str(),
                                        config.password ? config.password->c_str() : nullptr),
              "Cannot set the user name");
    const TlsConfig& tls = config.tls;
    if (tls.Enabled())
    {
        // The pointer is into the configuration's own string, so it lasts only as long as that
        // string.
        const auto orNull = [](const std::string& file) { return file.empty() ? nullptr : file.c_str(); };
        Check(
            mosquitto_tls_set(client, tls.caFile.c_str(), nullptr, orNull(tls.certFile), orNull(tls.keyFile), nullptr),
            "TLS: cannot use ca_file, cert_file or key_file");
        // The broker's certificate and its host name are verified, always.
        Check(mosquitto_tls_opts_set(client, 1, nullptr, nullptr), "TLS: cannot turn verification on");
        // The flag asks for insecurity, so false keeps the host name check.
        Check(mosquitto_tls_insecure_set(client, false), "TLS: cannot turn host name verification on");
    }
}

void InitMosquittoOnce()
{
    static std::once_flag once;
    // Threads arriving together wait here until the initialisation is done.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string OpenSslReason(int level, const char* text)
{
    constexpr std::string_view Prefix = "OpenSSL Error";
    const std::string_view line(text == nullptr ? "" : text);
    if (level != MOSQ_LOG_ERR || line.substr(0, Prefix.size()) != Prefix)
        return {};
    // The text after the last colon is the reason; a line ending in a colon gives an empty one,
    // which OnLog ignores.
    const size_t colon = line.rfind(':');
    return std::string(colon == std::string_view::npos ? line : line.substr(colon + 1));
}

std::string TlsFailure(const std::string& openSslReason)
{
    for (const TlsFailureMeaning& known : TlsFailureMeanings)
        if (openSslReason.find(known.reason) != std::string::npos)
            return std::string("TLS: ") + known.meaning + " (" + openSslReason + ")";
    // A reason without a row goes out in OpenSSL's words alone.
    return "TLS: " + openSslReason;
}
