/*
 * Holds the table of settings and the readers that turn a value's text into a number, a switch or
 * a non-empty string. Both ways of giving a setting end in the same row: the file looks its key up
 * with FindConfigKey, and the command line makes an option from it with OptionName, so the two
 * accept the same values. A row checks its own value alone. What depends on several settings, such
 * as the default port or a certificate without its key, is left to CompleteConfig, after the last
 * setting is stored.
 */
#include "mqtt/ConfigKeys.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "mqtt/ConfigError.h"

namespace
{
using Config = DaemonConfig;

// The number must fill the whole text: from_chars stops at the first character that does not
// belong to it, so "60s" leaves ptr short of the end and is refused.
int WholeNumber(const std::string& text, int least, int most)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digit test turns away a leading '-', which from_chars would accept. A number too big for
    // int sets result.ec and is refused like one out of range.
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9') || result.ec != std::errc() ||
        result.ptr != text.data() + text.size() || value < least || value > most)
        throw ConfigError("\"" + text + "\" is not a whole number from " + std::to_string(least) + " to " +
                          std::to_string(most));
    return value;
}

// Plain decimal notation only (digits with at most one point: 1, 0.5, .25):
// no sign, exponent, hexadecimal, inf or nan.
double Decimal(const std::string& text, double least, double most, const char* unit)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    double value = 0;
    // This test is needed beside from_chars, which also reads "-1", "inf" and "nan". A nan would
    // even pass the range check below, since both comparisons with it are false. Requiring a digit
    // refuses "" and ".".
    const bool plain = std::count(text.begin(), text.end(), '.') <= 1 &&
                       std::all_of(text.begin(), text.end(), [&](char c) { return isDigit(c) || c == '.'; }) &&
                       std::any_of(text.begin(), text.end(), isDigit);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (!plain || result.ec != std::errc() || result.ptr != text.data() + text.size() || value < least || value > most)
    {
        // to_string writes six decimals, and the point keeps the zeros before it from being
        // erased: 0.05 goes from "0.050000" to "0.05", and 86400 from "86400.000000" over "86400."
        // to "86400".
        const auto number = [](double v) {
            std::string shown = std::to_string(v);
            shown.erase(shown.find_last_not_of('0') + 1);
            if (shown.back() == '.')
                shown.pop_back();
            return shown;
        };
        throw ConfigError("\"" + text + "\" is not a number of " + unit + " from " + number(least) + " to " +
                          number(most) + " (plain decimal)");
    }
    return value;
}

uint32_t Milliseconds(const std::string& text, double leastSeconds, double mostSeconds)
{
    // Rounded, not truncated: a decimal fraction is seldom exact in binary, and a product just
    // below a whole number would lose a millisecond. The longest interval, 86400 s, gives
    // 86400000, which fits 32 bits.
    return static_cast<uint32_t>(std::lround(Decimal(text, leastSeconds, mostSeconds, "seconds") * 1000));
}

// An empty value is refused because CompleteConfig takes an empty vehicle_id, client_id or
// spool_file as not given and would quietly put the default in its place. The result refers to the
// argument itself and lives no longer than it.
const std::string& Given(const std::string& text)
{
    if (text.empty())
        throw ConfigError("no value given");
    return text;
}

// The match is exact: "ON", "true" and "1" are refused.
bool OnOff(const std::string& text)
{
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    throw ConfigError("\"" + text + "\" is neither on nor off");
}

constexpr double LongestInterval = 86400;
constexpr int LongestSettingsCheckHours = 8760; // a year

// The lambdas capture nothing, which lets them convert to the plain function pointer in ConfigKey.
// A new row brings both the file's key and the command-line option, with no change elsewhere to
// the parsing.
const ConfigKey Keys[] = {
    {"host", "HOST", "The broker's host name or address (default localhost)",
     [](Config& c, const std::string& v) { c.host = Given(v); }},
    {"port", "PORT", "The broker's port (default 1883, or 8883 with TLS)",
     [](Config& c, const std::string& v) { c.port = WholeNumber(v, 1, 65535); }},
    {"client_id", "ID", "The MQTT client id (default quorrel-VEHICLE_ID)",
     [](Config& c, const std::string& v) { c.clientId = Given(v); }},
    {"username", "NAME", "The user name at the broker", [](Config& c, const std::string& v) { c.username = Given(v); }},
    {"password_file", "FILE",
     "A file whose first line is the password at the broker; only its owner may read it (chmod 600)",
     [](Config& c, const std::string& v) { c.passwordFile = Given(v); }},
    {"ca_file", "FILE", "TLS: the certificate authorities the broker's certificate is verified with (turns TLS on)",
     [](Config& c, const std::string& v) { c.tls.caFile = Given(v); }},
    {"cert_file", "FILE", "TLS: this client's certificate (with key_file)",
     [](Config& c, const std::string& v) { c.tls.certFile = Given(v); }},
    {"key_file", "FILE", "TLS: this client's private key (with cert_file)",
     [](Config& c, const std::string& v) { c.tls.keyFile = Given(v); }},
    {"keepalive", "SECONDS", "Seconds between the client's signs of life to the broker (default 60)",
     [](Config& c, const std::string& v) { c.keepaliveSeconds = WholeNumber(v, 5, 65535); }},
    {"vehicle_id", "ID", "The vehicle's name in the topics (default: the host name); no + # / or NUL",
     [](Config& c, const std::string& v) { c.vehicleId = Given(v); }},
    {"topic_prefix", "PREFIX", "The topics' prefix (default quorrel/VEHICLE_ID)",
     [](Config& c, const std::string& v) { c.topicPrefix = Given(v); }},
    {"status_interval", "SECONDS", "The status is published at least this often (default 60)",
     [](Config& c, const std::string& v) { c.statusIntervalMs = Milliseconds(v, 0.1, LongestInterval); }},
    {"poll_interval", "SECONDS",
     "The device is asked for its status this often, for changes and its presence (default 1)",
     [](Config& c, const std::string& v) { c.pollIntervalMs = Milliseconds(v, 0.05, 3600); }},
    {"dead_band", "VOLTS",
     "A voltage that moves further than this is published at once, and an input voltage threshold "
     "counts as crossed this far beyond it (default 0.1)",
     [](Config& c, const std::string& v) { c.deadBandVolts = Decimal(v, 0, 100, "volts"); }},
    {"ha_discovery", "on|off",
     "Home Assistant's MQTT discovery: publish the entities' configurations, retained (default off)",
     [](Config& c, const std::string& v) { c.haDiscovery = OnOff(v); }},
    {"discovery_prefix", "PREFIX", "Home Assistant's discovery prefix (default homeassistant)",
     [](Config& c, const std::string& v) { c.discoveryPrefix = Given(v); }},
    {"allow_control", "on|off",
     "Switch the outputs on <prefix>/set/vout_on, aux_on and power_switch_on (ON or OFF); nothing else is "
     "writable (default off)",
     [](Config& c, const std::string& v) { c.allowControl = OnOff(v); }},
    {"reference_settings", "FILE",
     "A settings file (as quorrelctl export writes it) the device's memory is compared with; the differences go "
     "to <prefix>/settings (default: no comparison)",
     [](Config& c, const std::string& v) { c.referenceSettingsFile = Given(v); }},
    {"settings_check_hours", "HOURS",
     "With reference_settings, the device's memory is read and compared again this often (default 24)",
     [](Config& c, const std::string& v) {
         // WholeNumber has already limited the value to 1 to 8760, so the cast to unsigned cannot
         // change it.
         c.settingsCheckHours = static_cast<uint32_t>(WholeNumber(v, 1, LongestSettingsCheckHours));
     }},
    {"spool_file", "FILE",
     "The file the events wait in until the broker has them (default events.spool in $STATE_DIRECTORY, else "
     "/var/lib/quorrel-mqtt/events.spool); its folder must be writable",
     [](Config& c, const std::string& v) { c.spoolFile = Given(v); }},
    {"spool_limit", "COUNT",
     "The most events that wait for the broker; beyond it the oldest are dropped (default 10000)",
     [](Config& c, const std::string& v) { c.spoolLimit = static_cast<size_t>(WholeNumber(v, 1, 1000000)); }},
    {"device", "PATH", "The power supply's hidraw node (default: the first power supply found)",
     [](Config& c, const std::string& v) { c.devicePath = Given(v); }},
};
} // namespace

// The rows are static, so references and pointers to them stay valid while the program runs; the
// option callbacks of the command line keep such references.
std::span<const ConfigKey> ConfigKeys()
{
    return Keys;
}

const ConfigKey* FindConfigKey(std::string_view key)
{
    // Compares the whole name, case included. Only the spelling with '_' is found: "spool-limit"
    // is an unknown key in the file.
    for (const ConfigKey& entry : Keys)
        if (key == entry.key)
            return &entry;
    return nullptr;
}

std::string OptionName(const ConfigKey& key)
{
    // For example, "spool_limit" becomes "--spool-limit".
    std::string name = std::string("--") + key.key;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}
