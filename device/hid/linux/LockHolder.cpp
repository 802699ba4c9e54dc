/*
 * Finds the process holding a flock on a file by matching the file's device and inode numbers
 * against the text of /proc/locks. LockHolder feeds the live text and CommandOf into LockHolderIn,
 * which does the parsing and takes both as arguments, so it can run on any text. The first
 * matching line ends the search.
 */
#include "device/hid/linux/LockHolder.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CommandOf(long pid)
{
    std::string command = ReadAll("/proc/" + std::to_string(pid) + "/comm");
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
        command.pop_back();
    return command;
}
} // namespace

std::string LockHolderIn(std::string_view locks, dev_t device, ino_t inode, std::string (*commandOf)(long pid))
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:567 0 EOF"; the device is the
    // file system's, major and minor in hexadecimal. Lines with "->" are
    // programs waiting for the lock, not holding it.
    std::istringstream lines{std::string(locks)};
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        // A waiting line has "->" in the place of the kind, so it is dropped here before its
        // shifted fields are read.
        if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> mode >> access >> pid >> where))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long node = 0;
        // The inode is decimal, unlike the device: "00:05:567" gives major 0, minor 5, inode 567.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3)
            continue;
        if (major != ::major(device) || minor != ::minor(device) || node != static_cast<unsigned long long>(inode))
            continue;
        // The name is empty when the process's comm file cannot be read, for example because it
        // has just ended.
        const std::string command = commandOf(pid);
        return (command.empty() ? std::string("a program") : command) + ", process " + std::to_string(pid);
    }
    return {};
}

std::string LockHolder(dev_t device, ino_t inode)
{
    return LockHolderIn(ReadAll("/proc/locks"), device, inode, CommandOf);
}
