#include "mqtt/DaemonConfig.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <mosquitto.h>

#include "cli/ExitStatus.h"
#include "cli/SettingsFileArgument.h"
#include "mqtt/ConfigError.h"

namespace
{
constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;

// Characters that mean something in a topic: a vehicle id holding one would
// split its prefix into levels or make it a wildcard. NUL ends the topic.
constexpr std::string_view TopicSpecials("+#/\0", 4);

bool ValidUtf8(const std::string& text)
{
    return mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

void CheckVehicleId(const std::string& id, bool fromHostName)
{
    const std::string named = fromHostName ? "The host name \"" + id + "\" (the default vehicle_id)" : "vehicle_id";
    if (id.empty())
        throw ConfigError(named + " is empty");
    if (id.find_first_of(TopicSpecials) != std::string::npos)
        throw ConfigError(named + " holds a character MQTT topics give a meaning (+ # / or NUL)" +
                          (fromHostName ? ": set vehicle_id" : ""));
    if (!ValidUtf8(id))
        throw ConfigError(named + " is not valid UTF-8");
}

void CheckTopicPrefix(const DaemonConfig& config)
{
    const std::string& prefix = config.topicPrefix;
    if (prefix.empty())
        throw ConfigError("topic_prefix is empty");
    if (prefix.find_first_of(std::string_view("+#\0", 3)) != std::string::npos)
        throw ConfigError("topic_prefix holds a wildcard (+ #) or NUL: " + prefix);
    for (const std::string& topic :
         {config.StatusTopic(), config.AvailabilityTopic(), config.DeviceTopic(), config.EventsTopic()})
        if (!ValidUtf8(topic) || mosquitto_pub_topic_check2(topic.data(), topic.size()) != MOSQ_ERR_SUCCESS)
            throw ConfigError("topic_prefix does not make a valid MQTT topic: " + prefix);
}

// The discovery topics are <prefix>/<component>/<node id>/<object id>/config:
// checked with the longest component and ids made of allowed characters only.
void CheckDiscoveryPrefix(const std::string& prefix)
{
    if (prefix.empty())
        throw ConfigError("discovery_prefix is empty");
    if (prefix.find_first_of(std::string_view("+#\0", 3)) != std::string::npos)
        throw ConfigError("discovery_prefix holds a wildcard (+ #) or NUL: " + prefix);
    const std::string topic = prefix + "/binary_sensor/node/object/config";
    if (!ValidUtf8(prefix) || mosquitto_pub_topic_check2(topic.data(), topic.size()) != MOSQ_ERR_SUCCESS)
        throw ConfigError("discovery_prefix does not make a valid MQTT topic: " + prefix);
}

// A file the daemon is to read must be there and readable now: a mistake
// found at start is told at once instead of at every reconnection.
void CheckReadable(const std::string& key, const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ConfigError(key + ": cannot read " + file + ": " + std::strerror(errno));
    ::close(fd);
}

// The password's file: a regular file that only its owner may read or
// change (a password others can read is no secret). The password is its
// first line, without the line end.
std::string ReadPassword(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ConfigError("password_file: cannot read " + file + ": " + std::strerror(errno));
    struct stat status
    {
    };
    const bool known = ::fstat(fd, &status) == 0;
    std::string content;
    char buffer[4096];
    for (ssize_t got; known && S_ISREG(status.st_mode) && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    if (!known || !S_ISREG(status.st_mode))
        throw ConfigError("password_file: " + file + " is not a regular file");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw ConfigError("password_file: " + file +
                          " may be read or changed by group or others; allow its owner only (chmod 600)");
    const std::string password = content.substr(0, content.find('\n'));
    if (!password.empty() && password.back() == '\r')
        return password.substr(0, password.size() - 1);
    return password;
}
// systemd's StateDirectory= names the daemon's state folder (the first of
// them, where several are given); outside systemd, the usual place.
std::string DefaultSpoolFile()
{
    const char* state = std::getenv("STATE_DIRECTORY");
    std::string folder = state != nullptr ? std::string(state) : std::string();
    folder = folder.substr(0, folder.find(':'));
    if (folder.empty())
        folder = "/var/lib/quorrel-mqtt";
    return folder + "/events.spool";
}
} // namespace

DaemonConfig CompleteConfig(DaemonConfig config, const std::string& hostName)
{
    const bool fromHostName = config.vehicleId.empty();
    if (fromHostName)
        config.vehicleId = hostName;
    CheckVehicleId(config.vehicleId, fromHostName);
    if (config.topicPrefix.empty())
        config.topicPrefix = "quorrel/" + config.vehicleId;
    CheckTopicPrefix(config);
    CheckDiscoveryPrefix(config.discoveryPrefix);
    if (config.clientId.empty())
        config.clientId = "quorrel-" + config.vehicleId;
    if (!ValidUtf8(config.clientId))
        throw ConfigError("client_id is not valid UTF-8");

    if (config.spoolFile.empty())
        config.spoolFile = DefaultSpoolFile();

    if (!config.port)
        config.port = config.tls.Enabled() ? TlsPort : PlainPort;

    if (!config.passwordFile.empty())
    {
        if (config.username.empty())
            throw ConfigError("password_file is given without a username");
        config.password = ReadPassword(config.passwordFile);
    }
    if (!ValidUtf8(config.username))
        throw ConfigError("username is not valid UTF-8");

    if (!config.referenceSettingsFile.empty())
    {
        // Refused with the very message quorrelctl diff gives for the file.
        try
        {
            config.referenceSettings = ReadSettingsArgument(config.referenceSettingsFile).memory;
        }
        catch (const CommandFailure& failure)
        {
            throw ConfigError(failure.what());
        }
    }

    const TlsConfig& tls = config.tls;
    if ((!tls.certFile.empty() || !tls.keyFile.empty()) && !tls.Enabled())
        throw ConfigError("cert_file and key_file need ca_file (TLS with the broker's certificate verified)");
    if (tls.certFile.empty() != tls.keyFile.empty())
        throw ConfigError("cert_file and key_file are given together or not at all");
    if (tls.Enabled())
        CheckReadable("ca_file", tls.caFile);
    if (!tls.certFile.empty())
    {
        CheckReadable("cert_file", tls.certFile);
        CheckReadable("key_file", tls.keyFile);
    }
    return config;
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
