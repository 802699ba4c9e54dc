// End to end on a real kernel: the simulated power supply appears as a
// genuine HID device, and the device link and quorrelctl find it, talk to it
// and notice it going and coming back, all through hidraw and libudev.
//
// Every case runs on both ways the simulator presents the device:
// - uhid: a HID device with no USB device above it (the kernel's name stands
//   for the manufacturer, output reports go through uhid events);
// - USB: a gadget on dummy_hcd's device controller that usbhid drives like
//   any USB device (strings from the USB device, interrupt IN and OUT).
// Decoys always come through uhid. Runs where /dev/uhid (and for the USB
// cases a device controller) exists and we may use it: the test VM. Skips
// elsewhere.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/DeviceDetector.h"
#include "device/DeviceIdentity.h"
#include "device/HIDDevices.h"
#include "device/HIDQuorrel.h"
#include "device/QuorrelProtocol.h"
#include "device/hid/linux/UdevHidBus.h"
#include "model/ReportDecoder.h"
#include "resources/ResourceIds.h"
#include "sim/SimulatedHidBus.h"
#include "sim/SimulatedPowerSupply.h"
#include "sim/SimulatedReportDescriptor.h"
#include "tests/support/Eventually.h"
#include "tests/support/TextLines.h"
#include "tools/quorrel-uhid-sim/PresentedDevice.h"
#include "ui/CPanelSettings.h"
#include "ui/CQuorrelDlg.h"
#include "ui/kit/MessageBoxes.h"

namespace
{
enum class Path
{
    Uhid,
    Usb,
};
void PrintTo(Path path, std::ostream* out)
{
    *out << (path == Path::Usb ? "USB" : "uhid");
}

// quorrel-uhid-sim as a child process, driven through its standard input.
class Simulator
{
public:
    explicit Simulator(std::vector<std::string> options)
    {
        const char* path = std::getenv("QUORREL_UHID_SIM");
        const std::string program = path != nullptr ? path : "quorrel-uhid-sim";
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (auto& option : options)
            argv.push_back(option.data());
        argv.push_back(nullptr);
        // Close-on-exec, so that no other child keeps this one's input open.
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~Simulator()
    {
        if (m_in != nullptr)
            fclose(m_in); // end of input: the device disappears and the program ends
        if (m_out != nullptr)
            fclose(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    // The next line the simulator prints.
    std::string Line()
    {
        char buffer[256] = {};
        if (m_out == nullptr || std::fgets(buffer, sizeof buffer, m_out) == nullptr)
            return "";
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    std::string Say(const char* command)
    {
        std::fprintf(m_in, "%s\n", command);
        std::fflush(m_in);
        return Line();
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

class ChangeCounter : public DeviceDetector
{
public:
    using DeviceDetector::DeviceDetector;
    ~ChangeCounter() override { StopDetecting(); }
    void OnDeviceChange() override { ++changes; }
    std::atomic<int> changes{0};
};

// The kernel and its device nodes come in their own time: looked at every
// 10 ms, for at most 10 s.
bool KernelEventually(const std::function<bool()>& condition)
{
    return Eventually(condition, std::chrono::milliseconds(10), std::chrono::seconds(10));
}

bool HasDeviceController()
{
    DIR* folder = opendir("/sys/class/udc");
    if (folder == nullptr)
        return false;
    bool any = false;
    while (const dirent* entry = readdir(folder))
        any = any || entry->d_name[0] != '.';
    closedir(folder);
    return any;
}

std::unique_ptr<HIDDescriptor> FindPowerSupply(HIDDevices& finder)
{
    std::unique_ptr<HIDDescriptor> found;
    KernelEventually([&] {
        found.reset(finder.ChooseDevice(DeviceManufacturer));
        return found != nullptr;
    });
    return found;
}

// The output report the connection builds: code, arguments, data, zeros.
std::vector<uint8_t> Request(uint8_t code, std::vector<uint8_t> args, std::span<const uint8_t> data = {})
{
    std::vector<uint8_t> report(ReportLength, 0);
    report[0] = code;
    std::copy(data.begin(), data.end(), std::copy(args.begin(), args.end(), report.begin() + 1));
    return report;
}

// Sends each request through the connection and checks that the reports it
// delivers are exactly the answers of an identical power supply fed the same
// requests, each as the device sends it (cut to the declared size of its
// report) and then filled up with zeros to the full report length.
void ExpectAnswersLikeTwin(HIDQuorrel& connection, SimulatedPowerSupply& twin, ReportLayout layout,
                           const std::vector<std::vector<uint8_t>>& requests)
{
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& request : requests)
    {
        for (const auto& answer : twin.HandleOutputReport(request))
        {
            const auto sent = AsSent(answer, layout);
            std::vector<uint8_t> delivered(sent.begin(), sent.end());
            delivered.resize(ReportLength, 0);
            expected.push_back(delivered);
        }
        ASSERT_TRUE(connection.SendBytes(request[0], std::span(request).subspan(1, 3), std::span(request).subspan(4)));
    }
    std::vector<std::vector<uint8_t>> delivered;
    KernelEventually([&] {
        while (HArray* report = connection.PopReport())
        {
            delivered.emplace_back(report->Data(), report->Data() + report->Length());
            delete report;
        }
        return delivered.size() >= expected.size();
    });
    EXPECT_EQ(delivered, expected);
}

constexpr uint8_t FirstParameterByte = 0xC0; // the parameter block: 0x3FC0..0x3FFF
std::vector<uint8_t> ParameterAddress(int offset = 0, int count = MemoryChunkSize)
{
    return {static_cast<uint8_t>(FirstParameterByte + offset), 0x3F, 0, static_cast<uint8_t>(count)};
}

// Reads the parameter block, then rewrites it with another Voltage 1 (erase
// and four writes, each answered with an echo of what is now stored) and
// reads it back.
void MemoryRoundTrip(HIDQuorrel& connection, SimulatedPowerSupply& twin, ReportLayout layout)
{
    std::vector<uint8_t> block(SimulatedPowerSupply::FactoryParameters().begin(),
                               SimulatedPowerSupply::FactoryParameters().end());
    block[53] = 51; // 12.01 V
    std::vector<std::vector<uint8_t>> requests = {Request(CmdMemoryRead, ParameterAddress()),
                                                  Request(CmdMemoryErase, ParameterAddress(0, MemoryEraseSize))};
    for (int quarter = 0; quarter < 4; ++quarter)
        requests.push_back(
            Request(CmdMemoryWrite, ParameterAddress(16 * quarter), std::span(block).subspan(16 * quarter, 16)));
    requests.push_back(Request(CmdMemoryRead, ParameterAddress(48)));
    ExpectAnswersLikeTwin(connection, twin, layout, requests);
    EXPECT_EQ(twin.ReadMemory(0x3FC0, block.size()), block); // the twin, and so the device, took the block
}

// The reports queued so far, decoded.
std::vector<DecodedReport> TakeReports(HIDQuorrel& connection)
{
    std::vector<DecodedReport> reports;
    while (HArray* report = connection.PopReport())
    {
        reports.push_back(DecodeReport(*report));
        delete report;
    }
    return reports;
}

struct ToolResult
{
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs a shell command, as root or as the given ordinary user, and takes its
// standard output and standard error.
ToolResult Shell(const std::string& command, uid_t user = 0)
{
    ToolResult result;
    int output[2], errors[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0)
    {
        // No user database here: the ids alone make the user.
        if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
            _exit(126);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    close(errors[1]);
    pollfd streams[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    std::string* texts[2] = {&result.output, &result.errors};
    for (int open = 2; open > 0;)
    {
        if (poll(streams, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char buffer[512];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0)
                texts[i]->append(buffer, static_cast<size_t>(got));
            else
            {
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

const char* QuorrelctlProgram()
{
    const char* program = std::getenv("QUORREL_CTL");
    return program ? program : "quorrelctl";
}

// Runs quorrelctl with the arguments (a shell word list), as root or as the
// given ordinary user.
ToolResult Quorrelctl(const std::string& arguments, uid_t user = 0)
{
    return Shell(std::string(QuorrelctlProgram()) + " " + arguments, user);
}

// Runs quorrelctl with each argument list at the same time; the exit status
// of each, in order, comes back as the output's lines "0", "1", ...
std::vector<std::string> QuorrelctlAtOnce(const std::vector<std::string>& runs)
{
    std::string script;
    for (size_t i = 0; i < runs.size(); ++i)
        script += std::string(QuorrelctlProgram()) + " " + runs[i] + " >/dev/null 2>/tmp/run" + std::to_string(i) +
                  ".err & pid" + std::to_string(i) + "=$!\n";
    for (size_t i = 0; i < runs.size(); ++i)
        script += "wait $pid" + std::to_string(i) + "; echo $?\n";
    return Lines(Shell(script).output);
}

// The window's message boxes, recorded and answered at once: the first
// words of each text, up to the holder's process number, which differs
// from run to run.
class RecordedBoxes final : public MessageBoxes
{
public:
    RecordedBoxes() { m_previous = InstallMessageBoxes(this); }
    ~RecordedBoxes() override { InstallMessageBoxes(m_previous); }
    MessageAnswer Show(QWidget*, const QString& text, MessageButtons) override
    {
        std::string shown = text.toStdString();
        const size_t process = shown.find("process ");
        if (process != std::string::npos)
            shown.resize(process + 8);
        this->shown.push_back(shown);
        return MessageAnswer::Ok;
    }
    std::vector<std::string> shown;

private:
    MessageBoxes* m_previous = nullptr;
};

// Runs the window's events (its timers drain the device's reports) until the
// condition holds; false after 20 s.
bool WindowEventually(const std::function<bool()>& condition)
{
    return Eventually(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return condition();
        },
        std::chrono::milliseconds(10), std::chrono::seconds(20));
}

class KernelEndToEnd : public testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        if (access("/dev/uhid", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no usable /dev/uhid here";
        if (GetParam() == Path::Usb && !HasDeviceController())
            GTEST_SKIP() << "no USB device controller here (dummy_hcd)";
        std::signal(SIGPIPE, SIG_IGN);
    }

    // The simulator's options for the power supply on this case's path.
    std::vector<std::string> PowerSupply(std::vector<std::string> options = {}) const
    {
        if (GetParam() == Path::Usb)
            options.push_back("--usb");
        return options;
    }
};

// A code the device does not know: it is written, and never answered.
constexpr uint8_t UnansweredCode = 0xC1;
} // namespace

TEST_P(KernelEndToEnd, FindTalkLoseAndFindAgain)
{
    UdevHidBus bus;
    ChangeCounter detector(bus);
    ASSERT_TRUE(detector.StartDetecting()); // before the first enumeration

    // Decoys first, so that the power supply is not simply the only device.
    Simulator otherIds({"--vendor", "0x1234", "--product", "0x5678"});
    ASSERT_EQ(otherIds.Line(), "ready");
    Simulator longReports({"--data-bytes", "24"});
    ASSERT_EQ(longReports.Line(), "ready");
    Simulator simulator(PowerSupply());
    ASSERT_EQ(simulator.Line(), "ready");

    HIDDevices finder(bus);
    ASSERT_TRUE(KernelEventually([&] { return bus.Enumerate().devices.size() >= 3; }));
    auto found = FindPowerSupply(finder);
    ASSERT_NE(found, nullptr);
    HList<HIDDescriptor> matches;
    finder.FindDevices(matches, DeviceManufacturer, DeviceIdentities);
    EXPECT_EQ(matches.Count(), 1);
    for (HIDDescriptor* match = matches.First(); match != nullptr; match = matches.Next())
        delete match;
    EXPECT_EQ(found->m_vendorId, DeviceVendorId);
    EXPECT_EQ(found->m_productId, DeviceProductId);
    EXPECT_EQ(found->m_inputReportLength, 24);
    EXPECT_EQ(found->m_outputReportLength, 24);
    // Through USB both strings come from the USB device (the kernel's name
    // would be "manufacturer product"); through uhid the name stands in for
    // the manufacturer and there is no product string.
    EXPECT_STREQ(found->m_manufacturer, DeviceManufacturer);
    const std::string product = GetParam() == Path::Usb ? SimulatedHidBus::ProductString() : HIDDescriptor::NotPresent;
    EXPECT_EQ(found->m_product, product);
    EXPECT_TRUE(KernelEventually([&] { return detector.changes > 0; }));

    auto device = std::unique_ptr<HIDDevice>(finder.OpenDevice(found.release()));
    ASSERT_TRUE(device->IsOpen());
    auto connection = std::make_unique<HIDQuorrel>(device.get());

    ASSERT_TRUE(connection->SendCommand(CmdStatusRequest));
    std::vector<DecodedReport> status;
    KernelEventually([&] {
        status = TakeReports(*connection);
        return !status.empty();
    });
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].status.title, "QUORREL ver: 4.3 mode: 01 (Automotive)");
    SimulatedPowerSupply twin(Clock::System());
    MemoryRoundTrip(*connection, twin, ReportLayout::Full);

    // Pulled out: the watch hears it, and the connection queues a disconnect report.
    const int before = detector.changes;
    ASSERT_EQ(simulator.Say("unplug"), "unplugged");
    EXPECT_TRUE(KernelEventually([&] { return detector.changes > before; }));
    EXPECT_TRUE(KernelEventually([&] { return !connection->SendCommand(CmdStatusRequest); }));
    EXPECT_FALSE(device->IsOpen());
    bool disconnected = false;
    KernelEventually([&] {
        for (const DecodedReport& report : TakeReports(*connection))
            disconnected = disconnected || report.action == ReportAction::Disconnected;
        return disconnected;
    });
    EXPECT_TRUE(disconnected);
    connection.reset();
    device.reset();

    // Plugged back: the watch hears it, and the device is found and answers again.
    const int beforePlug = detector.changes;
    ASSERT_EQ(simulator.Say("plug"), "plugged");
    EXPECT_TRUE(KernelEventually([&] { return detector.changes > beforePlug; }));
    found = FindPowerSupply(finder);
    ASSERT_NE(found, nullptr);
    device.reset(finder.OpenDevice(found.release()));
    connection = std::make_unique<HIDQuorrel>(device.get());
    EXPECT_TRUE(connection->SendCommand(CmdMemoryRead, {0x00, 0x3C, 0, 16}));
}

// A device that declares each input report only as long as it needs: hidraw
// hands over each report at its own size, one per read, and the link must
// pass each on whole at the full length, zero-filled, never run them together.
TEST_P(KernelEndToEnd, ShortReportsComeThroughWhole)
{
    Simulator simulator(PowerSupply({"--short-reports"}));
    ASSERT_EQ(simulator.Line(), "ready");
    UdevHidBus bus;
    HIDDevices finder(bus);
    auto found = FindPowerSupply(finder);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_inputReportLength, 24); // the status report still declares all 23 data bytes
    EXPECT_EQ(found->m_outputReportLength, 24);
    auto device = std::unique_ptr<HIDDevice>(finder.OpenDevice(found.release()));
    ASSERT_TRUE(device->IsOpen());
    HIDQuorrel connection(device.get());
    SimulatedPowerSupply twin(Clock::System());

    // Control commands are not waited for, so their short replies and a
    // memory-read reply follow each other closely.
    ExpectAnswersLikeTwin(connection, twin, ReportLayout::Short,
                          {Request(CmdControl, {CtlAuxOutput, 1, 0}), Request(CmdMemoryRead, ParameterAddress()),
                           Request(CmdControl, {CtlRegulatorSteps, 0, 0}), Request(CmdControl, {CtlAuxOutput, 0, 0})});
    MemoryRoundTrip(connection, twin, ReportLayout::Short);

    ASSERT_TRUE(connection.SendCommand(CmdStatusRequest));
    std::vector<DecodedReport> status;
    KernelEventually([&] {
        status = TakeReports(connection);
        return !status.empty();
    });
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].status.title, "QUORREL ver: 4.3 mode: 01 (Automotive)");
}

// Pulled out and put back within a moment: the open device notices the
// removal by itself (no write needed), a reply wait in progress ends at
// once, exactly one disconnect report is queued, and the device that comes
// back is found and answers.
TEST_P(KernelEndToEnd, QuickReplug)
{
    Simulator simulator(PowerSupply());
    ASSERT_EQ(simulator.Line(), "ready");
    UdevHidBus bus;
    HIDDevices finder(bus);
    auto found = FindPowerSupply(finder);
    ASSERT_NE(found, nullptr);
    auto device = std::unique_ptr<HIDDevice>(finder.OpenDevice(found.release()));
    ASSERT_TRUE(device->IsOpen());
    auto connection = std::make_unique<HIDQuorrel>(device.get());
    ASSERT_TRUE(connection->SendCommand(CmdMemoryRead, {0x00, 0x3C, 0, 16}));
    TakeReports(*connection);

    // A request the device leaves unanswered, and a wait for its answer.
    ASSERT_TRUE(connection->SendBytes(UnansweredCode, {}));
    std::atomic<bool> waiting{false}, waitEnded{false};
    bool answered = true;
    std::chrono::steady_clock::time_point ended;
    std::thread waiter([&] {
        waiting = true;
        answered = connection->WaitForReply();
        ended = std::chrono::steady_clock::now();
        waitEnded = true;
    });
    // (No assertion may leave before the waiter is joined.)
    EXPECT_TRUE(KernelEventually([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // into the wait proper
    EXPECT_FALSE(waitEnded) << "the wait ended before the device went";

    const auto pulled = std::chrono::steady_clock::now();
    EXPECT_EQ(simulator.Say("unplug"), "unplugged");
    EXPECT_EQ(simulator.Say("plug"), "plugged");
    waiter.join();
    EXPECT_FALSE(answered);
    // Well within the reply bound (15 s): the wait ended because the device went.
    EXPECT_LT(ended - pulled, std::chrono::seconds(5));
    EXPECT_TRUE(KernelEventually([&] { return !device->IsOpen(); }));

    std::vector<DecodedReport> reports = TakeReports(*connection);
    EXPECT_FALSE(connection->SendCommand(CmdStatusRequest)); // to the old device: no second disconnect report
    for (const DecodedReport& report : TakeReports(*connection))
        reports.push_back(report);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action, ReportAction::Disconnected);
    connection.reset();
    device.reset();

    found = FindPowerSupply(finder);
    ASSERT_NE(found, nullptr);
    device.reset(finder.OpenDevice(found.release()));
    ASSERT_TRUE(device->IsOpen());
    connection = std::make_unique<HIDQuorrel>(device.get());
    SimulatedPowerSupply twin(Clock::System());
    ExpectAnswersLikeTwin(*connection, twin, ReportLayout::Full, {Request(CmdMemoryRead, ParameterAddress())});
}

// The power supply's node is root's alone: an ordinary user's quorrelctl
// still lists it (from sysfs) and says why it cannot use it, and says
// nothing of other nodes it cannot open either.
TEST_P(KernelEndToEnd, PermissionDenied)
{
    if (std::getenv("QUORREL_CTL") == nullptr || getuid() != 0)
        GTEST_SKIP() << "needs quorrelctl and root";
    Simulator decoy({"--vendor", "0x1234", "--product", "0x5678"});
    ASSERT_EQ(decoy.Line(), "ready");
    Simulator simulator(PowerSupply());
    ASSERT_EQ(simulator.Line(), "ready");
    UdevHidBus bus;
    HIDDevices finder(bus);
    const auto found = FindPowerSupply(finder);
    ASSERT_NE(found, nullptr);
    const std::string node = found->m_path;
    ASSERT_TRUE(KernelEventually([&] { return bus.Enumerate().devices.size() >= 2; }));

    const auto accessOf = [&](const ToolResult& list) {
        const auto parsed = nlohmann::json::parse(list.output, nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("devices"))
            return std::string("(no list)");
        std::string access = "(not listed)";
        for (const auto& device : parsed["devices"])
            if (device.at("path") == node)
                access = device.value("access", "(no access key)");
        return access;
    };
    const ToolResult rootList = Quorrelctl("list --json");
    EXPECT_EQ(accessOf(rootList), "ok") << node << "\n" << rootList.output;

    ASSERT_EQ(chown(node.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(node.c_str(), 0600), 0);
    constexpr uid_t User = 1000;

    const ToolResult list = Quorrelctl("list", User);
    EXPECT_EQ(list.status, 0) << list.errors;
    const auto lines = Lines(list.output);
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& text) { return text.rfind(node, 0) == 0; });
    const std::string denied = "  [permission denied]";
    EXPECT_TRUE(line != lines.end() && line->size() > denied.size() &&
                line->compare(line->size() - denied.size(), denied.size(), denied) == 0)
        << "no line for " << node << " ending in \"" << denied << "\":\n"
        << list.output;

    const ToolResult json = Quorrelctl("list --json", User);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(accessOf(json), "permission denied") << json.output;

    const ToolResult status = Quorrelctl("status", User);
    EXPECT_EQ(status.status, 1);
    const std::string message = "Cannot open the power supply at " + node +
                                ": permission denied. Access without root needs the udev rule: see \"Access to the "
                                "device without root\" in the README.";
    const auto errors = Lines(status.errors);
    EXPECT_TRUE(std::find(errors.begin(), errors.end(), message) != errors.end()) << status.errors;
    // No word about the decoy's node, which is root's too: every node a
    // "Cannot open" line names is the power supply's.
    for (const std::string& error : errors)
    {
        if (error.find("Cannot open") == std::string::npos)
            continue;
        for (size_t at = error.find("/dev/"); at != std::string::npos; at = error.find("/dev/", at + 1))
        {
            const size_t end = error.find_first_not_of("/abcdefghijklmnopqrstuvwxyz0123456789", at);
            EXPECT_EQ(error.substr(at, end - at), node) << error;
        }
    }
}

TEST_P(KernelEndToEnd, CommandLineToolOnTheRealDevice)
{
    if (std::getenv("QUORREL_CTL") == nullptr)
        GTEST_SKIP() << "no quorrelctl here";
    Simulator decoy({"--vendor", "0x1234", "--product", "0x5678"});
    ASSERT_EQ(decoy.Line(), "ready");
    Simulator simulator(PowerSupply());
    ASSERT_EQ(simulator.Line(), "ready");
    ASSERT_TRUE(KernelEventually([] { return Quorrelctl("list").status == 0; }));

    struct Step
    {
        const char* arguments;
        int status;
        const char* outputStart; // what the output begins with
    };
    const Step steps[] = {
        {"list", 0, "/dev/hidraw"},
        {"status", 0, "QUORREL ver: 4.3 mode: 01 (Automotive)\n"},
        {"set 'Off-delay TIME 1' 01:00:00", 0, "01:00:00\n"},
        {"get 'off-delay time 1'", 0, "01:00:00\n"},
        {"output aux on", 0, ""},
        {"vout 30", 2, ""},
        {"script show 1", 0, "step 1: "},
        {"export /tmp/e2e.ini", 0, ""},
        {"set 'Off-delay TIME 1' 00:00:30", 0, "00:00:30\n"},
        {"import /tmp/e2e.ini", 0, ""},
        {"get 'Off-delay TIME 1'", 0, "01:00:00\n"},
        {"sleep 00:00:05", 0, ""},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.arguments);
        const ToolResult result = Quorrelctl(step.arguments);
        EXPECT_EQ(result.status, step.status) << result.errors;
        EXPECT_EQ(result.output.rfind(step.outputStart, 0), 0u) << result.output;
    }
}

// Several programs on one power supply at once: each memory change is one
// program's, whole, and each exit status tells the truth (0: done; 1: the
// device was busy for the whole wait, and nothing was sent).
TEST_P(KernelEndToEnd, ProgramsChangingTheMemoryTakeTurns)
{
    if (std::getenv("QUORREL_CTL") == nullptr)
        GTEST_SKIP() << "no quorrelctl here";
    Simulator simulator(PowerSupply());
    ASSERT_EQ(simulator.Line(), "ready");
    ASSERT_TRUE(KernelEventually([] { return Quorrelctl("list").status == 0; }));
    const auto read = [](const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // A status of 1 is a truthful refusal only when the run said the device was busy.
    const auto truthful = [&](const std::vector<std::string>& statuses) {
        for (size_t i = 0; i < statuses.size(); ++i)
            if (statuses[i] != "0" &&
                !(statuses[i] == "1" &&
                  read("/tmp/run" + std::to_string(i) + ".err").starts_with("The power supply is busy")))
                return false;
        return true;
    };

    ASSERT_EQ(Quorrelctl("set 'Delay before PSU startup' 41").status, 0);
    ASSERT_EQ(Quorrelctl("export /tmp/a.ini").status, 0);
    ASSERT_EQ(Quorrelctl("set 'Delay before PSU startup' 42").status, 0);
    ASSERT_EQ(Quorrelctl("script set 5 vout=14 gwt=00:02:00").status, 0);
    ASSERT_EQ(Quorrelctl("export /tmp/b.ini").status, 0);
    const std::string a = read("/tmp/a.ini");
    const std::string b = read("/tmp/b.ini");
    ASSERT_NE(a, b);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> imports = QuorrelctlAtOnce({"import /tmp/a.ini", "import /tmp/b.ini"});
        ASSERT_EQ(imports.size(), 2u);
        EXPECT_TRUE(truthful(imports)) << imports[0] << " " << imports[1];
        ASSERT_EQ(Quorrelctl("export /tmp/now.ini").status, 0);
        const std::string now = read("/tmp/now.ini");
        EXPECT_TRUE((now == a && imports[0] == "0") || (now == b && imports[1] == "0")) << "a mixture of both";

        // An export while an import changes the memory copies it before or after, never half-way.
        const std::string before = now;
        const std::string other = now == a ? "/tmp/b.ini" : "/tmp/a.ini";
        const std::vector<std::string> both = QuorrelctlAtOnce({"export /tmp/during.ini", "import " + other});
        ASSERT_EQ(both.size(), 2u);
        EXPECT_TRUE(truthful(both)) << both[0] << " " << both[1];
        const std::string during = read("/tmp/during.ini");
        if (both[0] == "0")
        {
            EXPECT_TRUE(during == before || during == read(other)) << "an export of a half-written memory";
        }
    }

    // Two loops storing different parameters: every value stored is kept, none lost to the other's write.
    const std::string q = QuorrelctlProgram();
    // Each line: the loop, the value, the exit status, and what the run said on standard error.
    const std::string script = "( for v in 11 12 13 14 15; do e=$(" + q +
                               " set 'Delay before PSU startup' $v 2>&1 >/dev/null); echo a $v $? $e; "
                               "done ) &\n( for v in 21 22 23 24 25; do e=$(" +
                               q +
                               " set 'ON Pulse delay' $v 2>&1 >/dev/null); echo b $v $? $e; "
                               "done ) &\nwait\n";
    std::string lastA, lastB;
    for (const std::string& line : Lines(Shell(script).output))
    {
        std::istringstream fields(line);
        std::string which, value, status, said;
        fields >> which >> value >> status;
        std::getline(fields, said);
        EXPECT_TRUE(status == "0" || (status == "1" && said.starts_with(" The power supply is busy"))) << line;
        if (status == "0")
            (which == "a" ? lastA : lastB) = value;
    }
    ASSERT_FALSE(lastA.empty());
    ASSERT_FALSE(lastB.empty());
    EXPECT_EQ(Quorrelctl("get 'Delay before PSU startup'").output, lastA + "\n");
    EXPECT_EQ(Quorrelctl("get 'ON Pulse delay'").output, lastB + "\n");
}

// The window's settings Save while the tool imports a settings file: one
// waits for the other, and the device ends with the file as imported, with
// the window's one parameter stored after it or overwritten by it; never with
// the window's older copy of the block over the import.
TEST_P(KernelEndToEnd, TheWindowsSaveAndAToolsImportTakeTurns)
{
    if (std::getenv("QUORREL_CTL") == nullptr)
        GTEST_SKIP() << "no quorrelctl here";
    static int argc = 1;
    static char name[] = "kernel_e2e_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv); // for every case of the run; the platform is offscreen
    Simulator simulator(PowerSupply());
    ASSERT_EQ(simulator.Line(), "ready");
    ASSERT_TRUE(KernelEventually([] { return Quorrelctl("list").status == 0; }));
    const auto get = [](const char* parameter) { return Quorrelctl(std::string("get '") + parameter + "'").output; };
    ASSERT_EQ(Quorrelctl("set 'Delay before PSU startup' 41").status, 0);
    ASSERT_EQ(Quorrelctl("export /tmp/window-a.ini").status, 0);
    const std::string fileOnPulse = get("ON Pulse delay");

    RecordedBoxes boxes;
    UdevHidBus bus;
    CQuorrelDlg window(bus);
    window.OnInitDialog();
    CPanelSettings& panel = *window.SettingsPanelWindow();
    const auto copyRead = [&] {
        return WindowEventually(
            [&] { return window.Settings().IsComplete() && panel.IsItemEnabled(SettingsPanelControl::Save); });
    };

    ASSERT_TRUE(copyRead()) << "the window's first read";

    // Another process holds a lock on a file: the import has taken the device's memory lock.
    const auto importHoldsTheLock = [] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
        {
            std::istringstream fields(line);
            std::string number, kind, advisory, mode;
            pid_t holder = 0;
            if (fields >> number >> kind >> advisory >> mode >> holder && kind == "FLOCK" && holder != getpid())
                return true;
        }
        return false;
    };

    // The window's Save before the import has begun, and while it runs.
    for (const bool whileImporting : {false, true})
    {
        SCOPED_TRACE(whileImporting ? "while the import runs" : "as the import starts");
        ASSERT_EQ(Quorrelctl("set 'Delay before PSU startup' 42").status, 0);
        window.ShowStatusPanel();
        window.ShowSettingsPanel(); // reads the block anew, with 42 in it
        ASSERT_TRUE(copyRead());
        const std::string saved = whileImporting ? "57" : "53";
        std::remove("/tmp/window-import.status");
        Shell(std::string("( ") + QuorrelctlProgram() +
              " import /tmp/window-a.ini >/dev/null 2>/tmp/window-import.err; echo $? > /tmp/window-import.tmp; "
              "mv /tmp/window-import.tmp /tmp/window-import.status ) "
              ">/dev/null 2>&1 &");
        if (whileImporting)
        {
            ASSERT_TRUE(WindowEventually(importHoldsTheLock));
        }
        panel.m_parameterList->setCurrentIndex(panel.m_parameterList->findText("ON Pulse delay"));
        panel.SetItemText(SettingsPanelControl::ValueEdit, QString::fromStdString(saved));
        boxes.shown.clear();
        panel.ButtonControl(SettingsPanelControl::Save)->click();
        ASSERT_TRUE(WindowEventually([] { return access("/tmp/window-import.status", R_OK) == 0; }));
        // The window's reads after its save are answered while its events run.
        ASSERT_TRUE(copyRead());
        std::ifstream statusFile("/tmp/window-import.status");
        std::string importStatus;
        statusFile >> importStatus;
        const bool windowSaved = boxes.shown.empty();
        const bool imported = importStatus == "0";
        EXPECT_TRUE(windowSaved ||
                    boxes.shown == std::vector<std::string>{"The power supply is busy: another program is changing its "
                                                            "memory (quorrelctl, process "})
            << (boxes.shown.empty() ? "" : boxes.shown.front());
        EXPECT_TRUE(imported || importStatus == "1") << importStatus;
        EXPECT_TRUE(windowSaved || imported) << "one of the two waits for the other";

        const std::string delay = get("Delay before PSU startup");
        const std::string onPulse = get("ON Pulse delay");
        if (imported)
        {
            EXPECT_EQ(delay, "41\n") << "the window wrote its older copy over the import";
            EXPECT_TRUE(onPulse == fileOnPulse || (windowSaved && onPulse == saved + "\n")) << onPulse;
        }
        else
        {
            EXPECT_EQ(delay, "42\n");
            EXPECT_EQ(onPulse, saved + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, KernelEndToEnd, testing::Values(Path::Uhid, Path::Usb),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Usb ? "Usb" : "Uhid";
                         });
