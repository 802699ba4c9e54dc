/*
 * Presents the simulated power supply as a USB HID gadget built from configfs directories and
 * bound to a device controller. Prepare builds the tree and works out the node name, Plug binds
 * the gadget and opens the node, Unplug undoes those two steps, and TearDown removes the tree.
 * m_made records what was built, while m_udc and m_fd tell whether the gadget is bound and its
 * node open. Host reports read from the node go to the supply, and its answers wait in m_answers
 * until the node can take them.
 */
#include "UsbGadget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
constexpr const char* ConfigfsRoot = "/sys/kernel/config";
constexpr const char* GadgetRoot = "/sys/kernel/config/usb_gadget";
// Answers the host leaves untaken (its node closed) are kept up to this many,
// newest last, as a device's own buffer would be.
constexpr size_t MaxWaitingAnswers = 64;

bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes a configfs attribute in one write, as configfs takes it.
bool WriteAttribute(const std::string& path, const void* bytes, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t written = write(fd, bytes, size);
    // close may overwrite errno, and callers report the cause of the failed write from it.
    const int error = errno;
    close(fd);
    errno = error;
    return written == static_cast<ssize_t>(size);
}

bool WriteAttribute(const std::string& path, const std::string& text)
{
    return WriteAttribute(path, text.data(), text.size());
}

std::string ReadAttribute(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "re"))
    {
        char buffer[256];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, file))
            text.append(buffer, got);
        std::fclose(file);
    }
    // The line end has to go because Build puts part of this text into a path: "236:0\n" would
    // otherwise name a node ending in a newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::string Hex(uint16_t value)
{
    // Room for "0x", four digits and the null, 7 bytes in all; 0x1d6 becomes "0x01d6".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// The device controllers present, in name order.
std::vector<std::string> Controllers()
{
    std::vector<std::string> names;
    if (DIR* folder = opendir("/sys/class/udc"))
    {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(folder);
    }
    // readdir promises no order; sorting makes Plug try the controllers in the same order each
    // time.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

UsbGadget::UsbGadget(SimulatedPowerSupply& supply, PresentedIdentity identity)
    : m_supply(supply), m_identity(std::move(identity))
{
}

UsbGadget::~UsbGadget()
{
    // The node is closed and the controller released before the tree is taken apart.
    Unplug();
    TearDown();
}

size_t UsbGadget::ReportLength() const
{
    // Output reports carry dataBytes; the status report always carries 23.
    const size_t inputData = m_identity.layout == ReportLayout::Short
                                 ? SimulatedInputReportSize(ReportStatus, ReportLayout::Short) - 1
                                 : m_identity.dataBytes;
    // The leading 1 is the report id. With 8 data bytes in the Short layout, a status report of 23
    // still has to fit, so the length is 1 + max(8, 23) = 24; in the Full layout it is simply
    // dataBytes + 1.
    return 1 + std::max<size_t>(m_identity.dataBytes, inputData);
}

std::string UsbGadget::Prepare()
{
    // Mounting is tried only when the gadget folder is missing. EBUSY means configfs is already
    // mounted there, so the next check decides whether gadget support is present.
    if (!IsDirectory(GadgetRoot) && mount("none", ConfigfsRoot, "configfs", 0, nullptr) != 0 && errno != EBUSY)
        return std::string("cannot mount configfs at ") + ConfigfsRoot + ": " + std::strerror(errno);
    if (!IsDirectory(GadgetRoot))
        return std::string("no ") + GadgetRoot + " (is libcomposite loaded?)";
    // Build may stop halfway; TearDown then removes just the entries that were made, and the text
    // of the first failure is returned.
    const std::string failure = Build();
    if (!failure.empty())
        TearDown();
    return failure;
}

std::string UsbGadget::Build()
{
    // The process id keeps the trees of two running simulators apart.
    m_gadget = std::string(GadgetRoot) + "/quorrel-sim-" + std::to_string(getpid());
    const std::string strings = m_gadget + "/strings/0x409";
    const std::string function = m_gadget + "/functions/hid.0";
    const std::string config = m_gadget + "/configs/c.1";
    const std::string link = config + "/hid.0";
    const auto failed = [](const std::string& what) { return "cannot make " + what + ": " + std::strerror(errno); };

    // Parents come before their children, as mkdir makes one level at a time. Making a folder is
    // also what brings its attribute files into being, so the writes below depend on this loop.
    for (const std::string& folder : {m_gadget, strings, function, config, config + "/strings/0x409"})
    {
        if (mkdir(folder.c_str(), 0755) != 0)
            return failed(folder);
        // Recorded only after success, so TearDown never touches a folder that this object did not
        // make.
        m_made.push_back(folder);
    }
    // The descriptor is binary and may hold zero bytes; it survives as a std::string because
    // WriteAttribute goes by size, not by a terminator.
    const auto descriptor = SimulatedReportDescriptor(m_identity.dataBytes, m_identity.layout);
    const std::pair<std::string, std::string> attributes[] = {
        {m_gadget + "/idVendor", Hex(m_identity.vendorId)},
        {m_gadget + "/idProduct", Hex(m_identity.productId)},
        {m_gadget + "/bcdDevice", "0x0100"},
        {m_gadget + "/bcdUSB", "0x0200"},
        {strings + "/manufacturer", m_identity.manufacturer},
        {strings + "/product", m_identity.product},
        {strings + "/serialnumber", std::to_string(getpid())},
        {function + "/protocol", "0"},
        {function + "/subclass", "0"},
        {function + "/report_length", std::to_string(ReportLength())},
        {function + "/report_desc", std::string(descriptor.begin(), descriptor.end())},
        {config + "/MaxPower", "100"},
        {config + "/strings/0x409/configuration", "Power supply"},
    };
    for (const auto& [path, value] : attributes)
        if (!WriteAttribute(path, value))
            return failed(path);
    // The link puts the function into the configuration. It follows the attribute writes because a
    // HID function refuses changes to them once linked.
    if (symlink(function.c_str(), link.c_str()) != 0)
        return failed(link);
    m_made.push_back(link);

    // The function's character device: "major:minor", the node is hidg<minor>.
    const std::string device = ReadAttribute(function + "/dev");
    // For "236:0" the part after the colon is 0, giving /dev/hidg0.
    const size_t colon = device.find(':');
    if (colon == std::string::npos)
        return "cannot tell the hidg node from " + function + "/dev";
    m_node = "/dev/hidg" + device.substr(colon + 1);
    return {};
}

void UsbGadget::TearDown()
{
    // configfs takes a gadget apart in the reverse order of its making; the
    // function and the string folders go with rmdir, the link with unlink.
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made)
    {
        // m_made does not record what kind each entry is; ENOTDIR from rmdir is what singles out
        // the link.
        if (rmdir(made->c_str()) != 0 && errno == ENOTDIR)
            unlink(made->c_str());
    }
    // Emptied so that a second call, such as the destructor's after a failed Prepare, does
    // nothing.
    m_made.clear();
}

bool UsbGadget::Plug()
{
    if (!m_udc.empty())
        return true;
    // A controller already serving another gadget refuses the bind (EBUSY).
    errno = ENODEV; // when there is none at all
    // The first controller that accepts the name is kept for as long as the gadget stays bound.
    for (const std::string& udc : Controllers())
        if (WriteAttribute(m_gadget + "/UDC", udc))
        {
            m_udc = udc;
            break;
        }
    if (m_udc.empty())
        return false;
    // The bind makes the node; devtmpfs may show it a moment later.
    for (int tries = 0; m_fd < 0 && tries < 100; ++tries)
    {
        // Non-blocking, so that neither a read nor a write on the node can stall the command loop.
        m_fd = open(m_node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Only a node that is not there yet is worth waiting for, 100 tries 10 ms apart or about
        // one second; other errors end the wait at once.
        if (m_fd < 0 && errno != ENOENT)
            break;
        if (m_fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_fd < 0)
    {
        // Unplug releases the controller again and may change errno, which the caller prints as
        // the reason.
        const int error = errno;
        Unplug();
        errno = error;
        return false;
    }
    return true;
}

bool UsbGadget::Unplug()
{
    if (m_fd >= 0)
        close(m_fd);
    // With -1 here poll ignores the device until the next Plug, and that Plug's open loop will
    // run.
    m_fd = -1;
    m_answers.clear(); // pulled out: what was not sent is lost
    if (m_udc.empty())
        return true;
    // A lone newline is an empty controller name, which unbinds the gadget. On failure m_udc is
    // kept, so a later Unplug tries again.
    if (!WriteAttribute(m_gadget + "/UDC", "\n"))
        return false;
    m_udc.clear();
    return true;
}

pollfd UsbGadget::Watch() const
{
    // POLLOUT is asked for only while an answer waits; otherwise a writable node would wake poll
    // over and over with nothing to send.
    return {m_fd, static_cast<short>(POLLIN | (m_answers.empty() ? 0 : POLLOUT)), 0};
}

bool UsbGadget::OnReady(short revents)
{
    // Reading comes before writing, so an answer to this report can leave in the same call if the
    // node was also reported writable.
    if (revents & POLLIN)
    {
        uint8_t report[64];
        const ssize_t got = read(m_fd, report, std::min(sizeof report, ReportLength()));
        if (got > 0)
            for (const auto& answer :
                 m_supply.HandleOutputReport(std::span<const uint8_t>(report, static_cast<size_t>(got))))
            {
                const auto sent = AsSent(answer, m_identity.layout);
                // At the limit the oldest answer makes room, so a 65th pushes out the first and
                // the queue never exceeds 64.
                if (m_answers.size() == MaxWaitingAnswers)
                    m_answers.pop_front();
                m_answers.emplace_back(sent.begin(), sent.end());
            }
    }
    // At most one answer goes out per call; while more remain, Watch() keeps asking for POLLOUT
    // and poll brings the loop back here.
    if ((revents & POLLOUT) && !m_answers.empty())
    {
        const auto& answer = m_answers.front();
        const ssize_t written = write(m_fd, answer.data(), answer.size());
        // EAGAIN: the previous report is still waiting for the host. Any
        // other failure (not configured by the host yet) loses the answer.
        if (written >= 0 || errno != EAGAIN)
            m_answers.pop_front();
    }
    return true;
}
