/*
 * Turns the command line into a finished configuration or an exit status. Parsing only collects:
 * the options built from the key table are put in a list, and nothing reaches the DaemonConfig
 * until the whole line has been read. Then the file's settings are applied, the collected ones
 * over them, and CompleteConfig fills in and checks the result.
 */
#include "mqtt/DaemonCommandLine.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "mqtt/ConfigError.h"
#include "mqtt/ConfigFile.h"
#include "mqtt/ConfigKeys.h"

namespace
{
constexpr const char* Description =
    "quorrel-mqtt - publishes the Quorrel power supply's status over MQTT: <prefix>/status (the status as "
    "'quorrelctl status --json' prints it), <prefix>/availability (online/offline, the broker's last will) and "
    "<prefix>/device (present/absent), all retained; and its events on <prefix>/events (device found/lost, mode, "
    "ignition, input voltage thresholds), each kept in spool_file until the broker has it.";

constexpr const char* Footer =
    "Settings come from the defaults, then the --config file (lines of key = value, # comments), then the "
    "options, each named after its key. The password is read from password_file only.\n"
    "Home Assistant's MQTT discovery: ha_discovery = on publishes every entity's configuration (retained) under "
    "discovery_prefix; --remove-discovery clears them.\n"
    "Exit status: 0 stopped by a signal (or the discovery messages removed); 1 the removal failed; 2 a "
    "configuration it cannot run with.";

// The parser writes into these fields through references, so the object must outlive the call to
// parse.
struct CommandLineValues
{
    std::string configFile;
    // Collected instead of applied at once, so that an option wins over the file even when it
    // stands before --config.
    std::vector<GivenSetting> overrides;
    bool simulate = false;
    bool removeDiscovery = false;
};

void Build(CLI::App& app, CommandLineValues& values)
{
    app.name("quorrel-mqtt");
    app.description(Description);
    app.footer(Footer);
    app.set_version_flag("--version", "quorrel-mqtt " QUORREL_VERSION);
    app.add_option("--config", values.configFile, "The configuration file")->type_name("FILE");
    for (const ConfigKey& key : ConfigKeys())
    {
        const std::string option = OptionName(key);
        // The callback runs during parse, after this loop has ended: option is a local and is
        // copied, while key refers to a row of the static table.
        app.add_option_function<std::string>(
               option,
               [&values, &key, option](const std::string& value) {
                   values.overrides.push_back({key.key, value, option});
               },
               key.help)
            ->type_name(key.valueName);
    }
    app.add_flag("--simulate", values.simulate,
                 "Run on the embedded simulated power supply instead of the HID bus (for trying it out)");
    app.add_flag("--remove-discovery", values.removeDiscovery,
                 "Publish an empty retained payload to every Home Assistant discovery topic of the vehicle (which "
                 "removes its entities), then exit");
}

void Say(std::FILE* stream, const std::string& text)
{
    std::fprintf(stream, "quorrel-mqtt: %s\n", text.c_str());
    std::fflush(stream);
}
} // namespace

DaemonStart ReadDaemonCommandLine(int argc, const char* const* argv, const std::string& hostName, std::FILE* out,
                                  std::FILE* err)
{
    CLI::App app;
    CommandLineValues values;
    Build(app, values);
    try
    {
        // Help and version arrive as exceptions too. Their types derive from ParseError, so their
        // handlers must come before its handler, or asking for help would end as a refusal with
        // status 2.
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        std::fputs(app.help().c_str(), out);
        // An empty DaemonStart has no configuration and status 0, so RunDaemon returns 0 without
        // starting.
        return {};
    }
    catch (const CLI::CallForVersion& version)
    {
        std::fprintf(out, "%s\n", version.what());
        return {};
    }
    catch (const CLI::ParseError& error)
    {
        Say(err, error.what());
        return {std::nullopt, ConfigErrorExitStatus};
    }
    try
    {
        // With "port = 1884" in the file and --port 1885, the second call stores 1885 over 1884.
        // CompleteConfig must come last: the default port, for one, depends on whether ca_file was
        // given in either place.
        DaemonConfig config;
        if (!values.configFile.empty())
            ApplySettings(config, ReadConfigFile(values.configFile));
        ApplySettings(config, values.overrides);
        config.simulate = values.simulate;
        // Removing the discovery messages takes the same path, so it too needs a configuration
        // that passes the checks.
        return {CompleteConfig(config, hostName), 0, values.removeDiscovery};
    }
    catch (const ConfigError& error)
    {
        Say(err, error.what());
        return {std::nullopt, ConfigErrorExitStatus};
    }
}
