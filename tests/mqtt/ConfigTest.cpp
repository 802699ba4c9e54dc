// The daemon's configuration: the file, the options that override it, and
// what it refuses (exit status 2, a message that says what and where).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/EchoedArguments.h"
#include "mqtt/ConfigKeys.h"
#include "mqtt/DaemonCommandLine.h"
#include "support/Clock.h"
#include "tests/cli/ToolRun.h"
#include "tests/mqtt/SupplyMemory.h"
#include "tests/mqtt/TestFolder.h"
#include "transfer/SettingsTransfer.h"

namespace
{
// What one reading of the command line gave: the configuration, if it was accepted, the exit
// status, and the text written to each stream. It holds copies, so it can be used after the
// streams are closed.
struct Outcome
{
    std::optional<DaemonConfig> config;
    int status = -1;
    std::string err;
    std::string out;
    bool removeDiscovery = false;
};

// Gives each test a folder of its own and a way to run the daemon's command line reader without
// starting the daemon or touching the real standard streams.
struct ConfigTest : testing::Test
{
    TestFolder folder;

    // The command line, with "{dir}" standing for the test's folder; a
    // configuration file's text, when there is one, goes to mqtt.conf there
    // and is named with --config.
    Outcome Read(std::vector<std::string> args, const std::string& fileText = {},
                 const std::string& hostName = "truck7") const
    {
        // The arguments are this call's own copy, so the caller's table keeps its "{dir}". The
        // search starts over after each replacement until none is left, which ends because the
        // folder's path does not hold that text.
        for (std::string& arg : args)
            for (size_t at; (at = arg.find("{dir}")) != std::string::npos;)
                arg.replace(at, 5, folder.File(""));
        if (!fileText.empty())
        {
            // Each insertion goes to the front, so the order is built backwards: first the path,
            // then --config, then the program's name. The result is quorrel-mqtt --config path,
            // followed by the test's own arguments.
            args.insert(args.begin(), folder.Write("mqtt.conf", fileText, 0644));
            args.insert(args.begin(), "--config");
        }
        args.insert(args.begin(), "quorrel-mqtt");
        // Filled only after the last insertion. The pointers lead into the strings of args, and
        // inserting into that vector would move them and leave the pointers dangling.
        std::vector<const char*> argv;
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        // Temporary files take the place of standard output and standard error, so a test can
        // compare what was written to each.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const DaemonStart start = ReadDaemonCommandLine(static_cast<int>(argv.size()), argv.data(), hostName, out, err);
        // The texts are read before the files are closed, because a tmpfile is deleted on closing.
        Outcome outcome{start.config, start.exitStatus, StreamText(err), StreamText(out), start.removeDiscovery};
        std::fclose(out);
        std::fclose(err);
        return outcome;
    }
};
} // namespace

TEST_F(ConfigTest, RefusesWhatItCannotRunWithSayingWhatAndWhere)
{
    // The modes matter here: 0600 is accepted for a password file, 0640 is refused for its group
    // bit and 0604 for its bit for others. The certificates only have to be readable.
    folder.Write("secret", "s3cret\n", 0600);
    folder.Write("group-readable", "s3cret\n", 0640);
    folder.Write("others-readable", "s3cret\n", 0604);
    folder.Write("ca.pem", "ca\n", 0644);
    folder.Write("client.pem", "certificate\n", 0644);
    folder.Write("client.key", "key\n", 0600);
    // The length is given because the text holds a NUL, at which a string built from the literal
    // alone would end. The 21 characters are the 16 up to "van", the NUL, "one" and the line end.
    const std::string nul("vehicle_id = van\0one\n", 21);
    // Each case is the file's text (empty for no file), the arguments, the machine's host name and
    // a part of the message expected. The message names the place as well as the fault: a line
    // number for the file, the option for the command line.
    const struct
    {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        std::string hostName;
        std::string message;
    } cases[] = {
        {"unknown key", "host = broker\ncolour = red\n", {}, "truck7", "mqtt.conf line 2: unknown key \"colour\""},
        {"no setting", "# settings\nhost broker\n", {}, "truck7", "mqtt.conf line 2: expected \"key = value\""},
        {"key twice", "port = 1883\n\nport = 1884\n", {}, "truck7", "line 3: port is given twice (first on line 1)"},
        {"no configuration file",
         "",
         {"--config", "{dir}missing.conf"},
         "truck7",
         "Cannot read the configuration file"},
        {"unknown option", "", {"--colour", "red"}, "truck7", "--colour"},
        {"port 0", "", {"--port", "0"}, "truck7", "--port: port: \"0\" is not a whole number from 1 to 65535"},
        {"port too big in the file", "port = 65536\n", {}, "truck7", "line 1: port: \"65536\" is not a whole number"},
        {"port not a number", "", {"--port", "18x3"}, "truck7", "\"18x3\" is not a whole number"},
        {"interval in exponent notation",
         "",
         {"--status-interval", "1e3"},
         "truck7",
         "status_interval: \"1e3\" is not a number of seconds from 0.1 to 86400 (plain decimal)"},
        {"settings checked never",
         "settings_check_hours = 0\n",
         {},
         "truck7",
         "settings_check_hours: \"0\" is not a whole number from 1 to 8760"},
        {"dead band not a number", "dead_band = lots\n", {}, "truck7", "dead_band: \"lots\" is not a number of volts"},
        {"no room for events", "", {"--spool-limit", "0"}, "truck7", "spool_limit: \"0\" is not a whole number from 1"},
        {"empty value", "host =\n", {}, "truck7", "line 1: host: no value given"},
        {"missing password file",
         "",
         {"--username", "u", "--password-file", "{dir}missing"},
         "truck7",
         "password_file: cannot read "},
        {"password file readable by group",
         "",
         {"--username", "u", "--password-file", "{dir}group-readable"},
         "truck7",
         "may be read or changed by group or others; allow its owner only (chmod 600)"},
        {"password file readable by others",
         "username = u\npassword_file = {dir}others-readable\n",
         {},
         "truck7",
         "may be read or changed by group or others"},
        {"password file a folder",
         "",
         {"--username", "u", "--password-file", "{dir}"},
         "truck7",
         "is not a regular file"},
        {"password without user name",
         "",
         {"--password-file", "{dir}secret"},
         "truck7",
         "password_file is given without a username"},
        {"vehicle id with +", "", {"--vehicle-id", "van+1"}, "truck7", "vehicle_id holds a character MQTT topics"},
        {"vehicle id with #", "vehicle_id = van#1\n", {}, "truck7", "vehicle_id holds a character MQTT topics"},
        {"vehicle id with /", "", {"--vehicle-id", "fleet/van"}, "truck7", "vehicle_id holds a character MQTT topics"},
        {"vehicle id with NUL", nul, {}, "truck7", "vehicle_id holds a character MQTT topics give a meaning"},
        {"host name with +",
         "",
         {},
         "van+1",
         "The host name \"van+1\" (the default vehicle_id) holds a character MQTT topics give a meaning (+ # / or "
         "NUL): set vehicle_id"},
        {"no host name", "", {}, "", "The host name \"\" (the default vehicle_id) is empty"},
        {"wildcard in the prefix", "", {"--topic-prefix", "fleet/#"}, "truck7", "topic_prefix holds a wildcard"},
        {"discovery neither on nor off",
         "ha_discovery = yes\n",
         {},
         "truck7",
         "ha_discovery: \"yes\" is neither on nor off"},
        {"wildcard in the discovery prefix",
         "",
         {"--discovery-prefix", "ha/+"},
         "truck7",
         "discovery_prefix holds a wildcard"},
        {"missing CA file", "", {"--ca-file", "{dir}missing.pem"}, "truck7", "ca_file: cannot read "},
        {"certificate without key",
         "",
         {"--ca-file", "{dir}ca.pem", "--cert-file", "{dir}client.pem"},
         "truck7",
         "cert_file and key_file are given together or not at all"},
        {"certificate without CA",
         "",
         {"--cert-file", "{dir}client.pem", "--key-file", "{dir}client.key"},
         "truck7",
         "cert_file and key_file need ca_file"},
        {"missing key file",
         "",
         {"--ca-file", "{dir}ca.pem", "--cert-file", "{dir}client.pem", "--key-file", "{dir}missing.key"},
         "truck7",
         "key_file: cannot read "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        // Read() replaces "{dir}" in the arguments only, so the file's text is prepared here.
        for (size_t at; (at = file.find("{dir}")) != std::string::npos;)
            file.replace(at, 5, folder.File(""));
        const Outcome outcome = Read(c.args, file, c.hostName);
        // A refusal gives no configuration at all, so a caller cannot go on with one that is half
        // filled in.
        EXPECT_FALSE(outcome.config);
        EXPECT_EQ(outcome.status, 2);
        // rfind with position 0 looks at the start of the text only, so this says that the message
        // begins with the program's name.
        EXPECT_EQ(outcome.err.rfind("quorrel-mqtt: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

TEST_F(ConfigTest, TheHostNameNamesTheVehicleUnlessSet)
{
    // Neither a file nor an option is given, so all that follows are defaults. The host name
    // truck7, which Read() passes on, ends up in the vehicle id, the topics and the client id.
    const Outcome outcome = Read({});
    ASSERT_TRUE(outcome.config) << outcome.err;
    const DaemonConfig& config = *outcome.config;
    EXPECT_EQ(config.vehicleId, "truck7");
    EXPECT_EQ(config.StatusTopic(), "quorrel/truck7/status");
    EXPECT_EQ(config.AvailabilityTopic(), "quorrel/truck7/availability");
    EXPECT_EQ(config.DeviceTopic(), "quorrel/truck7/device");
    EXPECT_EQ(config.clientId, "quorrel-truck7");
    EXPECT_EQ(config.host, "localhost");
    EXPECT_EQ(config.port, 1883);
    // No password file is named, so the password is absent rather than an empty text.
    EXPECT_FALSE(config.password);
    EXPECT_FALSE(config.simulate);
    EXPECT_FALSE(config.haDiscovery);
    EXPECT_EQ(config.discoveryPrefix, "homeassistant");
    EXPECT_FALSE(config.allowControl);
    EXPECT_FALSE(config.referenceSettings);
    EXPECT_EQ(config.settingsCheckHours, 24u);
    EXPECT_EQ(config.SettingsTopic(), "quorrel/truck7/settings");
}

TEST_F(ConfigTest, OptionsOverrideTheFile)
{
    // A password file with a Windows line end and a second line. The "#" belongs to the password
    // here, although a line starting with it is a comment in the configuration file.
    const std::string secret = folder.Write("secret", "s3cret #1\r\nsecond line\n", 0600);
    // Three keys are in both places with different values: port, vehicle_id and ha_discovery. The
    // option has to win in each. The file also varies its form, with blanks around a line, none
    // around "=", and an empty line, none of which may change a value.
    const Outcome outcome = Read({"--port", "1885", "--vehicle-id", "van", "--simulate", "--ha-discovery", "on"},
                                 "# the broker on board\n"
                                 "ha_discovery = off\n"
                                 "allow_control = on\n"
                                 "discovery_prefix = ha/fleet\n"
                                 "  host = broker.example  \n"
                                 "port=1884\n"
                                 "\n"
                                 "vehicle_id = lorry\n"
                                 "topic_prefix = fleet/north/van\n"
                                 "status_interval = 2.5\n"
                                 "poll_interval = .25\n"
                                 "dead_band = 0.3\n"
                                 "spool_file = /data/quorrel/events\n"
                                 "spool_limit = 500\n"
                                 "username = quorrel\n"
                                 "password_file = " +
                                     secret + "\n");
    ASSERT_TRUE(outcome.config) << outcome.err;
    const DaemonConfig& config = *outcome.config;
    EXPECT_EQ(config.host, "broker.example");
    EXPECT_EQ(config.port, 1885);
    EXPECT_EQ(config.vehicleId, "van");
    // The client id is made from the vehicle id that won, so it must not be quorrel-lorry. Names
    // that are derived have to be filled in after the options are applied.
    EXPECT_EQ(config.clientId, "quorrel-van");
    // A topic prefix that is set replaces the whole default, vehicle id included, so "van" occurs
    // here only because the prefix itself ends in it.
    EXPECT_EQ(config.StatusTopic(), "fleet/north/van/status");
    // The file gives seconds and the configuration holds milliseconds: 2.5 becomes 2500 and .25
    // becomes 250.
    EXPECT_EQ(config.statusIntervalMs, 2500u);
    EXPECT_EQ(config.pollIntervalMs, 250u);
    EXPECT_DOUBLE_EQ(config.deadBandVolts, 0.3);
    EXPECT_EQ(config.username, "quorrel");
    EXPECT_EQ(config.password, "s3cret #1"); // the first line, without its line end
    EXPECT_TRUE(config.simulate);
    EXPECT_TRUE(config.haDiscovery);
    EXPECT_EQ(config.discoveryPrefix, "ha/fleet");
    EXPECT_TRUE(config.allowControl);
    EXPECT_EQ(config.spoolFile, "/data/quorrel/events");
    EXPECT_EQ(config.spoolLimit, 500u);
}

// systemd's StateDirectory= hands the folder over in STATE_DIRECTORY (several,
// colon-separated, when the unit names several).
TEST_F(ConfigTest, TheSpoolIsInTheStateDirectoryUnlessSet)
{
    // The variable belongs to the process and is shared with the other tests, so it is put back at
    // the end. The value is copied because setenv and unsetenv may make the pointer from getenv
    // invalid.
    const char* was = std::getenv("STATE_DIRECTORY");
    const std::optional<std::string> saved = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
    // An empty variable counts like an unset one and gives the fixed default folder. Of several
    // folders the first is used: "/srv/state/a:/srv/state/b" gives /srv/state/a/events.spool. A
    // spool file that is set wins over the variable.
    const struct
    {
        std::optional<std::string> stateDirectory;
        std::vector<std::string> args;
        std::string spoolFile;
    } cases[] = {
        {std::nullopt, {}, "/var/lib/quorrel-mqtt/events.spool"},
        {"", {}, "/var/lib/quorrel-mqtt/events.spool"},
        {"/var/lib/quorrel-mqtt", {}, "/var/lib/quorrel-mqtt/events.spool"},
        {"/srv/state/a:/srv/state/b", {}, "/srv/state/a/events.spool"},
        {"/srv/state", {"--spool-file", "/data/events"}, "/data/events"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stateDirectory.value_or("(unset)"));
        // Set or removed for each case anew, so no case sees the folder of the one before.
        if (c.stateDirectory)
            ::setenv("STATE_DIRECTORY", c.stateDirectory->c_str(), 1);
        else
            ::unsetenv("STATE_DIRECTORY");
        const Outcome outcome = Read(c.args);
        ASSERT_TRUE(outcome.config) << outcome.err;
        EXPECT_EQ(outcome.config->spoolFile, c.spoolFile);
    }
    // Unset and empty are kept apart, so a variable that did not exist is removed again rather
    // than left empty.
    if (saved)
        ::setenv("STATE_DIRECTORY", saved->c_str(), 1);
    else
        ::unsetenv("STATE_DIRECTORY");
}

TEST_F(ConfigTest, TlsTakesItsOwnDefaultPort)
{
    folder.Write("ca.pem", "ca\n", 0644);
    // The CA file alone turns TLS on. No port is given, so the default moves from 1883 to 8883.
    const Outcome outcome = Read({"--ca-file", "{dir}ca.pem"});
    ASSERT_TRUE(outcome.config) << outcome.err;
    EXPECT_TRUE(outcome.config->tls.Enabled());
    EXPECT_EQ(outcome.config->port, 8883);
}

TEST_F(ConfigTest, TheHelpNamesEveryKeysOptionAndTheRemoval)
{
    // Asking for help is no error: there is no configuration to run with, but the status is 0 and
    // the text goes to standard output, not to standard error.
    const Outcome help = Read({"--help"});
    EXPECT_FALSE(help.config);
    EXPECT_EQ(help.status, 0);
    // Goes through the table of keys instead of a list of its own, so a key added later without a
    // line in the help fails here.
    for (const ConfigKey& key : ConfigKeys())
        EXPECT_NE(help.out.find(OptionName(key) + " " + key.valueName), std::string::npos) << key.key << help.out;
    // Checked apart from the loop because it comes back as a flag of the start, not as part of the
    // configuration.
    EXPECT_NE(help.out.find("--remove-discovery"), std::string::npos) << help.out;

    // The removal still yields a full configuration, with the discovery prefix given beside it.
    const Outcome removal = Read({"--remove-discovery", "--discovery-prefix", "ha"});
    ASSERT_TRUE(removal.config) << removal.err;
    EXPECT_TRUE(removal.removeDiscovery);
    EXPECT_EQ(removal.config->discoveryPrefix, "ha");
    // The flag is off unless asked for, so an ordinary start does not turn into a removal.
    EXPECT_FALSE(Read({}).removeDiscovery);
}

// The reference settings are read at the start: a complete file is taken
// whole; any other is refused with exit status 2 and the very message
// quorrelctl diff gives for it.
TEST_F(ConfigTest, TheReferenceSettingsAreReadAsQuorrelctlDiffReadsThem)
{
    // The simulated supply takes its time from a clock that the test holds, so the memory read
    // from it does not depend on real time.
    ManualClock clock;
    SimulatedPowerSupply supply(clock);
    const SettingsMemory memory = SettingsMemoryOf(supply);
    // The file is written from the same memory it is compared with below, so the test covers the
    // way out to text and back.
    const std::string reference = folder.Write("settings.ini", SettingsFileText(memory), 0644);

    const Outcome taken = Read({"--settings-check-hours", "6"}, "reference_settings = " + reference + "\n");
    ASSERT_TRUE(taken.config) << taken.err;
    ASSERT_TRUE(taken.config->referenceSettings);
    // Compares the whole memory, so one setting lost or changed in the file would fail.
    EXPECT_EQ(*taken.config->referenceSettings, memory);
    EXPECT_EQ(taken.config->settingsCheckHours, 6u);

    std::string cut = SettingsFileText(memory);
    // Half of a good file starts out valid, which shows that the start of a settings file is not
    // enough: a partial one must not serve as the reference.
    cut.resize(cut.size() / 2);
    const struct
    {
        const char* name;
        std::string file;
    } refused[] = {
        {"missing", folder.File("missing.ini")},
        {"cut short", folder.Write("cut.ini", cut, 0644)},
        {"not a settings file", folder.Write("notes.ini", "host = broker\n", 0644)},
        {"a folder", folder.File("")},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Read({"--reference-settings", c.file});
        // quorrelctl works on a simulated memory in the test's folder and gets the same file, so
        // both programs face the same fault in it.
        std::vector<std::string> args = {"--simulate=" + folder.File("memory.bin"), "diff", c.file};
        const ToolResult diff = ToolFolder().Run(args);
        EXPECT_FALSE(outcome.config);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(diff.status, 2);
        EXPECT_FALSE(diff.err.empty());
        // The same message; quorrelctl cuts the long path it repeats (for a
        // terminal), the daemon's log keeps it whole.
        const std::string prefix = "quorrel-mqtt: ";
        // ASSERT, because the prefix is cut off by its length below, which gives the bare message
        // only if it is really there.
        ASSERT_EQ(outcome.err.rfind(prefix, 0), 0u) << outcome.err;
        // The first entry stands in the place of the program's name, which is why args[0] occurs
        // twice. The pointers lead into args, so that vector has to stay unchanged while they are
        // in use.
        std::vector<char*> argv = {args[0].data(), args[0].data(), args[1].data(), args[2].data()};
        const EchoedArguments echoes(static_cast<int>(argv.size()), argv.data());
        // Passing the daemon's message through the shortening that quorrelctl applies to its own
        // arguments makes the two comparable word for word.
        EXPECT_EQ(echoes.Shown(outcome.err.substr(prefix.size())), diff.err);
        // The daemon's own message must still hold the full path, which the comparison above does
        // not show, as it is made after the shortening.
        EXPECT_NE(outcome.err.find(c.file), std::string::npos) << outcome.err;
    }
}
