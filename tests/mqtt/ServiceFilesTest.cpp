// What ships with the daemon for running it as a service: the man page names
// every option the program offers, and the example settings file states the
// built-in defaults (so that uncommenting a line changes nothing) and every
// setting there is.
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "mqtt/ConfigFile.h"
#include "mqtt/ConfigKeys.h"
#include "mqtt/DaemonConfig.h"

namespace
{
std::string SourceText(const std::string& file)
{
    std::ifstream in(std::string(QUORREL_SOURCE_DIR) + "/" + file);
    EXPECT_TRUE(in) << file;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string HelpText()
{
    std::string text;
    std::FILE* help = ::popen(QUORREL_MQTT " --help", "r");
    EXPECT_NE(help, nullptr);
    if (help == nullptr)
        return text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, help)) > 0;)
        text.append(buffer, got);
    EXPECT_EQ(::pclose(help), 0);
    return text;
}

// The settings a configuration runs with, to compare two of them.
auto Settings(const DaemonConfig& c)
{
    return std::tie(c.host, c.port, c.clientId, c.username, c.passwordFile, c.tls.caFile, c.tls.certFile, c.tls.keyFile,
                    c.keepaliveSeconds, c.vehicleId, c.topicPrefix, c.statusIntervalMs, c.pollIntervalMs,
                    c.deadBandVolts, c.devicePath, c.simulate, c.haDiscovery, c.discoveryPrefix, c.allowControl);
}
} // namespace

TEST(ServiceFilesTest, TheManPageNamesEveryOptionOfTheHelp)
{
    const std::string help = HelpText();
    const std::string manual = SourceText("mqtt/quorrel-mqtt.1");
    const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> options(std::sregex_token_iterator(help.begin(), help.end(), option), {});
    EXPECT_GT(options.size(), ConfigKeys().size()) << help;
    for (const std::string& name : options)
    {
        // roff writes each hyphen as \-.
        std::string written;
        for (const char c : name)
            written += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(written), std::string::npos) << name << " is not in mqtt/quorrel-mqtt.1";
    }
}

TEST(ServiceFilesTest, TheExampleSettingsStateTheBuiltInDefaultsOfEveryKey)
{
    const std::string file = std::string(QUORREL_SOURCE_DIR) + "/mqtt/quorrel-mqtt.conf";
    // As shipped, it sets nothing.
    EXPECT_TRUE(ReadConfigFile(file).empty());

    // "#key = value" states a default; "#key =" a key whose default is derived.
    std::ifstream in(file);
    const std::regex settingLine("#([a-z_]+) =(?: (.*))?");
    std::set<std::string> shown;
    const DaemonConfig builtIn = CompleteConfig(DaemonConfig{}, "van");
    for (std::string line; std::getline(in, line);)
    {
        std::smatch match;
        if (!std::regex_match(line, match, settingLine))
            continue;
        const std::string key = match[1];
        EXPECT_NE(FindConfigKey(key), nullptr) << line;
        EXPECT_TRUE(shown.insert(key).second) << key << " is shown twice";
        if (!match[2].matched || FindConfigKey(key) == nullptr)
            continue;
        DaemonConfig stated;
        ApplySettings(stated, {{key, match[2], line}});
        EXPECT_TRUE(Settings(CompleteConfig(stated, "van")) == Settings(builtIn))
            << line << " is not the built-in default";
    }
    for (const ConfigKey& key : ConfigKeys())
        EXPECT_EQ(shown.count(key.key), 1u) << key.key << " is missing from mqtt/quorrel-mqtt.conf";
}
