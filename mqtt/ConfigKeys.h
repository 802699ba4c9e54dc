#pragma once

#include <span>
#include <string>
#include <string_view>

#include "mqtt/DaemonConfig.h"

// Every setting of the daemon, once: its key in the configuration file, the
// command-line option of the same name (--key-with-dashes), and how its
// value is read into the configuration.
struct ConfigKey
{
    const char* key;
    const char* valueName; // in the help: FILE, SECONDS, ...
    const char* help;
    // Stores the value; a ConfigError says what is wrong with it (the caller
    // adds where it was given).
    void (*apply)(DaemonConfig& config, const std::string& value);
};

std::span<const ConfigKey> ConfigKeys();

// The key of this name; nullptr when there is none.
const ConfigKey* FindConfigKey(std::string_view key);

// The command-line option for a key: "--" and the key with '-' for '_'.
std::string OptionName(const ConfigKey& key);
