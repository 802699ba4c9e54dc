/*
 * Reads a configuration file into a list of settings, and carries such a list into a DaemonConfig
 * through the key table. Reading judges only the form of a line and whether its key is known and
 * new. The value is judged later, by the key's own apply function, which is why a setting carries
 * the place it was given.
 */
#include "mqtt/ConfigFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "mqtt/ConfigError.h"
#include "mqtt/ConfigKeys.h"

namespace
{
// '\r' counts as a blank because getline leaves it at the end of a line that ends in CR LF.
constexpr const char* Blanks = " \t\r";

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(Blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}
} // namespace

std::vector<GivenSetting> ReadConfigFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ConfigError("Cannot read the configuration file " + path + ": " + std::strerror(errno));
    std::vector<GivenSetting> settings;
    std::map<std::string, int> firstLine;
    int number = 0;
    for (std::string line; std::getline(file, line);)
    {
        ++number;
        const std::string where = path + " line " + std::to_string(number);
        const std::string content = Trimmed(line);
        if (content.empty() || content[0] == '#')
            continue;
        // The first '=' divides the line, so a value may hold more of them: "username = a=b" gives
        // "a=b". An empty value passes here and is left to apply.
        const size_t equals = content.find('=');
        if (equals == std::string::npos)
            throw ConfigError(where + ": expected \"key = value\"");
        const std::string key = Trimmed(content.substr(0, equals));
        if (FindConfigKey(key) == nullptr)
            throw ConfigError(where + ": unknown key \"" + key + "\"");
        // emplace leaves an entry that is already there unchanged, so first->second is still the
        // earlier line's number.
        const auto [first, isNew] = firstLine.emplace(key, number);
        if (!isNew)
            throw ConfigError(where + ": " + key + " is given twice (first on line " + std::to_string(first->second) +
                              ")");
        settings.push_back({key, Trimmed(content.substr(equals + 1)), where});
    }
    if (file.bad())
        throw ConfigError("Cannot read the configuration file " + path + ": " + std::strerror(errno));
    return settings;
}

void ApplySettings(DaemonConfig& config, const std::vector<GivenSetting>& settings)
{
    // A key that comes again overwrites its earlier value here.
    for (const GivenSetting& setting : settings)
    {
        const ConfigKey* key = FindConfigKey(setting.key);
        if (key == nullptr)
            throw ConfigError(setting.where + ": unknown key \"" + setting.key + "\"");
        try
        {
            key->apply(config, setting.value);
        }
        catch (const ConfigError& error)
        {
            throw ConfigError(setting.where + ": " + setting.key + ": " + error.what());
        }
    }
}
