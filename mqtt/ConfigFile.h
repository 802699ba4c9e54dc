#pragma once

#include <string>
#include <vector>

#include "mqtt/DaemonConfig.h"

// One setting as it was given: in the configuration file, or on the command line.
struct GivenSetting
{
    std::string key;
    std::string value;
    std::string where; // for messages: "FILE line N", or the option
};

// The settings of a configuration file: lines of "key = value", blank lines,
// and comment lines whose first non-blank character is '#'. A '#' later on a
// line is part of the value, so that a value holding one is refused for what
// it is instead of being cut short. Spaces around key and value are dropped.
// A ConfigError names the file and line of an unknown key, a line that is no
// setting, a key given twice, or a file that cannot be read.
std::vector<GivenSetting> ReadConfigFile(const std::string& path);

// Stores the settings in order; a ConfigError says where the bad one was given.
void ApplySettings(DaemonConfig& config, const std::vector<GivenSetting>& settings);
