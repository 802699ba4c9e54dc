#include "cli/SimulatedSupply.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/EchoedArguments.h"
#include "cli/ExitStatus.h"
#include "support/FollowedPath.h"
#include "support/ReplacementFile.h"

namespace
{
constexpr size_t MemorySize = SimulatedPowerSupply::MemorySize;
const std::string CannotWriteText = "Cannot write the simulated memory file: ";

std::string Named(const std::string& file)
{
    return "The simulated memory file " + file;
}

[[noreturn]] void CannotRead(const std::string& file, int error)
{
    Fail(ExitStatus::Refused, "Cannot read the simulated memory file " + file + ": " + std::strerror(error));
}

void RefuseUnlessRegular(const std::string& file, mode_t mode)
{
    if (S_ISDIR(mode))
        Fail(ExitStatus::Refused, Named(file) + " is a directory");
    if (!S_ISREG(mode))
        Fail(ExitStatus::Refused, Named(file) + " is not a regular file");
}

std::string_view AsText(const std::vector<uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
} // namespace

void SimulatedSupply::LockedFile::Take(int fd)
{
    Close();
    m_fd = fd;
}

void SimulatedSupply::LockedFile::Close()
{
    if (m_fd >= 0 && ::close(m_fd) != 0)
    {
        // Only read from, so nothing can be lost; the lock goes with the descriptor either way.
    }
    m_fd = -1;
}

SimulatedSupply::SimulatedSupply(std::string memoryFile, Clock& clock)
    : m_bus(clock), m_index(m_bus.AddPowerSupply()), m_file(std::move(memoryFile))
{
    m_stored = Memory();
    if (m_file.empty())
        return;
    OpenLocked();
    const std::vector<uint8_t> bytes = ReadLockedFile();
    Supply().WriteMemory(SimulatedPowerSupply::MemoryBase, bytes);
    m_stored = bytes;
}

std::vector<uint8_t> SimulatedSupply::Memory()
{
    return Supply().ReadMemory(SimulatedPowerSupply::MemoryBase, MemorySize);
}

void SimulatedSupply::OpenLocked()
{
    // Each turn round ends with another run having made or replaced the file, so the loop moves on.
    for (;;)
    {
        // A link that another user planted in /tmp, say, is not followed, not even to read.
        const FollowedPath followed = FollowPath(m_file);
        if (followed.problem == FollowedPath::Problem::PlantedLink)
            Fail(ExitStatus::Refused, Named(followed.message));
        // Non-blocking, so that a FIFO given by mistake is refused instead of waiting for a writer.
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            const int error = errno;
            if (error == ENOENT)
            {
                CreateWithFactoryContents();
                continue;
            }
            // A socket, say, cannot be opened at all; say what it is rather than ENXIO.
            struct stat found = {};
            if (::stat(m_file.c_str(), &found) == 0)
                RefuseUnlessRegular(m_file, found.st_mode);
            CannotRead(m_file, error);
        }
        m_locked.Take(fd);
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0)
            CannotRead(m_file, errno);
        RefuseUnlessRegular(m_file, opened.st_mode);
        // A run that has to wait (another one watching the status, say) says why it does nothing.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            std::fprintf(stderr, "Waiting for another run on the simulated memory file %s to end\n",
                         EscapedForTerminal(m_file).c_str());
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR)
                Fail(ExitStatus::Failed,
                     "Cannot lock the simulated memory file " + m_file + ": " + std::strerror(errno));
        // Persist puts a new file in place: while this run waited, the name may have moved on
        // from the file it locked.
        struct stat named = {};
        if (::stat(m_file.c_str(), &named) != 0 && errno != ENOENT)
            CannotRead(m_file, errno);
        if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return;
        m_locked.Close();
    }
}

void SimulatedSupply::CreateWithFactoryContents()
{
    ReplacementFile file(m_file);
    if (!file.IsOpen())
    {
        // Another run may have made it meanwhile; reading it says what is wrong with it, if anything.
        if (::access(m_file.c_str(), F_OK) == 0)
            return;
        Fail(ExitStatus::Refused, "Cannot create the simulated memory file: " + file.Problem());
    }
    // Put in place whole, and never over a file another run made first: nobody ever sees it short.
    if (file.Write(AsText(Memory())) && file.CommitAsNew())
        return;
    if (file.TargetAppeared())
        return;
    Fail(ExitStatus::Failed, "Cannot create the simulated memory file: " + file.Problem());
}

std::vector<uint8_t> SimulatedSupply::ReadLockedFile()
{
    // One byte more than the memory tells a longer file, however long, without reading it all.
    std::vector<uint8_t> bytes(MemorySize + 1);
    size_t got = 0;
    while (got < bytes.size())
    {
        const ssize_t read = ::read(m_locked.Fd(), bytes.data() + got, bytes.size() - got);
        if (read < 0)
        {
            if (errno == EINTR)
                continue;
            CannotRead(m_file, errno);
        }
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    if (got != MemorySize)
        Fail(ExitStatus::Refused, Named(m_file) + " is not " + std::to_string(MemorySize) + " bytes long");
    bytes.resize(got);
    return bytes;
}

void SimulatedSupply::RefuseUnlessSavable()
{
    if (m_file.empty())
        return;
    // Prepared as the save will be, and dropped: the checks are the save's own.
    const ReplacementFile probe(m_file);
    if (!probe.IsOpen())
        Fail(ExitStatus::Refused, CannotWriteText + probe.Problem());
}

bool SimulatedSupply::IsMemoryFile(const std::string& path) const
{
    struct stat named = {};
    struct stat memory = {};
    return !m_file.empty() && ::stat(path.c_str(), &named) == 0 && ::stat(m_file.c_str(), &memory) == 0 &&
           named.st_dev == memory.st_dev && named.st_ino == memory.st_ino;
}

void SimulatedSupply::Persist()
{
    if (m_file.empty() || m_saveFailed)
        return;
    const std::vector<uint8_t> memory = Memory();
    if (memory == m_stored)
        return;
    ReplacementFile file(m_file);
    if (!file.Write(AsText(memory)) || !file.Commit())
    {
        m_saveFailed = true;
        Fail(ExitStatus::Failed, CannotWriteText + file.Problem());
    }
    m_stored = memory;
}
