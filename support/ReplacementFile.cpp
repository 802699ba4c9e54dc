#include "support/ReplacementFile.h"

#include "support/FollowedPath.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{
// The new files that a signal ending the program removes before it ends. The
// handler touches only lock-free atomics and paths written before their slot
// says a file is there, and calls only async-signal-safe functions.
namespace PendingFiles
{
enum State : int
{
    Free,    // no file
    Busy,    // its owner is creating, renaming or removing the file: a signal waits until the step ends
    Pending, // the new file exists under the slot's path
};

struct Slot
{
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free);

// A program replaces one file at a time; a few more slots cost only memory.
constexpr int SlotCount = 8;
Slot g_slots[SlotCount];
// A signal that came while a step was busy; its owner lets it take effect.
std::atomic<int> g_deferredSignal{0};

// Outside signal handlers only.
std::mutex g_mutex;
int g_claimed = 0;
struct HandledSignal
{
    int number;
    bool installed;
    struct sigaction previous;
};
// The signals whose default ends the program and that a person or the system sends: a closed
// terminal, Ctrl-C, Ctrl-\ (quit), a reader gone from a pipe, an alarm, kill, and the two left to programs.
HandledSignal g_handled[] = {
    {SIGHUP, false, {}},  {SIGINT, false, {}},  {SIGQUIT, false, {}}, {SIGPIPE, false, {}},
    {SIGALRM, false, {}}, {SIGTERM, false, {}}, {SIGUSR1, false, {}}, {SIGUSR2, false, {}},
};

bool AnyBusy()
{
    for (const Slot& slot : g_slots)
        if (slot.state.load() == Busy)
            return true;
    return false;
}

void RemoveFilesAndEnd(int signal)
{
    for (Slot& slot : g_slots)
        if (slot.state.load() == Pending)
            ::unlink(slot.path); // on the way out: a file that cannot be removed stays
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    if (::sigaction(signal, &byDefault, nullptr) != 0)
        ::_exit(128 + signal); // the signal was to end the program, and so it ends
    ::raise(signal);
}

void OnSignal(int signal)
{
    const int savedErrno = errno;
    if (AnyBusy())
    {
        g_deferredSignal.store(signal);
        // Looked at again: an owner that ended its step before the store did not see the signal.
        if (AnyBusy())
        {
            errno = savedErrno;
            return;
        }
    }
    RemoveFilesAndEnd(signal);
    errno = savedErrno;
}

void InstallHandlers()
{
    for (HandledSignal& handled : g_handled)
    {
        struct sigaction current = {};
        if (::sigaction(handled.number, nullptr, &current) != 0)
            continue; // a disposition that cannot be read is not ours to change
        // The program's own handler, or SIG_IGN, decides for itself what a signal does.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours = {};
        ours.sa_handler = OnSignal;
        sigemptyset(&ours.sa_mask);
        for (const HandledSignal& other : g_handled)
            sigaddset(&ours.sa_mask, other.number);
        ours.sa_flags = SA_RESTART;
        if (::sigaction(handled.number, &ours, nullptr) != 0)
            continue; // then the signal keeps its default effect, and a new file may stay behind
        handled.installed = true;
        handled.previous = current;
    }
}

void RestoreHandlers()
{
    for (HandledSignal& handled : g_handled)
    {
        if (!handled.installed)
            continue;
        handled.installed = false;
        struct sigaction current = {};
        if (::sigaction(handled.number, nullptr, &current) != 0)
            continue;
        // Someone who set a disposition of their own since then keeps it.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != OnSignal)
            continue;
        if (::sigaction(handled.number, &handled.previous, nullptr) != 0)
            continue; // ours stays; with no file pending it only ends the program as the default would
    }
}

// A slot for a file about to be created at path, Busy; -1 when none is free.
int Claim(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (int index = 0; index < SlotCount; ++index)
    {
        Slot& slot = g_slots[index];
        if (slot.state.load() != Free)
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        if (g_claimed++ == 0)
            InstallHandlers();
        slot.state.store(Busy);
        return index;
    }
    return -1;
}

void BeginStep(int slot)
{
    g_slots[slot].state.store(Busy);
}

// state Free gives the slot up.
void EndStep(int slot, State state)
{
    g_slots[slot].state.store(state);
    const int signal = g_deferredSignal.load();
    if (signal != 0 && !AnyBusy())
        RemoveFilesAndEnd(signal);
    if (state != Free)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_claimed == 0)
        RestoreHandlers();
}
} // namespace PendingFiles

constexpr const char* NewFileMark = ".new-";
constexpr size_t SuffixLength = 8;
constexpr int CreateAttempts = 100;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[SuffixLength];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
    {
        // The exclusive create keeps names unique; chance only spares retries.
        const unsigned long long seed = (static_cast<unsigned long long>(::getpid()) << 32) ^ counter++;
        for (size_t i = 0; i < SuffixLength; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 8));
    }
    std::string suffix;
    for (unsigned char byte : bytes)
        suffix += Letters[byte % (sizeof Letters - 1)];
    return suffix;
}

// The target's name, cut so that the new file's name stays within NAME_MAX,
// and never in the middle of a UTF-8 character.
std::string NewFileBase(const std::string& name)
{
    const size_t room = NAME_MAX - std::strlen(NewFileMark) - SuffixLength;
    if (name.size() <= room)
        return name;
    std::string base = name.substr(0, room);
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0x80) != 0)
        base.pop_back();
    return base;
}

// Takes the first error that libacl or libattr reports while copying; their own messages are not ours.
struct CopyErrors
{
    error_context context = {Record, nullptr, nullptr}; // first: the libraries hand back its address
    int first = 0;

    static void Record(error_context* context, const char*, ...)
    {
        const int error = errno;
        CopyErrors* errors = reinterpret_cast<CopyErrors*>(context);
        if (errors->first == 0)
            errors->first = error;
    }
    int Error() const { return first != 0 ? first : errno; }
};
} // namespace

ReplacementFile::ReplacementFile(const std::string& target) : m_target(target)
{
    struct stat found = {};
    if (!ResolveTarget(found) || !CheckExistingTarget(found) || !OpenOldFile(found) || !CreateNewFile())
        return;
    if (!m_targetExists)
        return;
    // Whatever of the old file cannot be kept is found out now, on the new file while it is still
    // empty, before anything else happens; Commit keeps it all again on the complete file (a write
    // clears the set-id bits and file capabilities). Until then its content is for the owner alone.
    if (!KeepOldAttributes())
        RemoveNewFile();
    else if (::fchmod(m_fd, 0600) != 0)
    {
        FailWith(errno);
        RemoveNewFile();
    }
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed)
        RemoveNewFile();
    CloseOldFile();
}

bool ReplacementFile::IsOpen() const
{
    return m_fd >= 0 && !m_failed && !m_committed;
}

const std::string& ReplacementFile::Problem() const
{
    return m_problem;
}

bool ReplacementFile::Refuse(const std::string& why)
{
    m_failed = true;
    m_problem = why;
    return false;
}

bool ReplacementFile::FailWith(int error)
{
    return Refuse(m_target + ": " + std::strerror(error));
}

bool ReplacementFile::ResolveTarget(struct stat& found)
{
    // Links are followed as the kernel follows them for this user when it protects them, and no further.
    const FollowedPath followed = FollowPath(m_target);
    if (!followed.Followed())
        return Refuse(followed.message);
    m_realTarget = followed.path;
    m_folder = FolderOf(followed.path);
    m_targetExists = followed.exists;
    found = followed.status;
    return true;
}

bool ReplacementFile::CheckExistingTarget(const struct stat& found)
{
    if (!m_targetExists)
        return true;
    if (S_ISDIR(found.st_mode))
        return Refuse(m_target + " is a directory");
    if (!S_ISREG(found.st_mode))
        return Refuse(m_target + " is not a regular file");
    // A new file in its place would take this name away from the others.
    if (found.st_nlink > 1)
        return Refuse(m_target + " has other hard links");
    // Root may write anything; a file without a single write bit was still meant to be kept.
    if ((found.st_mode & 0222) == 0)
        return Refuse(m_target + " is read-only");
    if (::faccessat(AT_FDCWD, m_realTarget.c_str(), W_OK, AT_EACCESS) != 0)
        return FailWith(errno);
    return true;
}

bool ReplacementFile::OpenOldFile(const struct stat& found)
{
    if (!m_targetExists)
        return true;
    // Opened for its owner, mode, ACL and extended attributes, never for its content. A file that
    // this user may only write (mode 0200) opens for writing, which without O_TRUNC changes nothing.
    constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(m_realTarget.c_str(), O_RDONLY | Flags);
    if (fd < 0 && errno == EACCES)
        fd = ::open(m_realTarget.c_str(), O_WRONLY | Flags);
    if (fd < 0)
        return FailWith(errno);
    m_oldFd = fd;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0)
        return FailWith(errno);
    if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino)
        return Refuse(m_target + " was replaced by another program meanwhile");
    return true;
}

bool ReplacementFile::KeepOldAttributes()
{
    struct stat old = {};
    struct stat own = {};
    if (::fstat(m_oldFd, &old) != 0 || ::fstat(m_fd, &own) != 0)
        return FailWith(errno);
    // Owner first: a change of owner clears the set-id bits that the mode then restores. Only root
    // gives a file away, and only a member of a group (or root) gives a file to that group; a file
    // that would lose either is not replaced at all.
    if (own.st_uid != old.st_uid && ::fchown(m_fd, old.st_uid, static_cast<gid_t>(-1)) != 0)
    {
        if (errno == EPERM)
            return Refuse(m_target + " belongs to another user; only that user or root may replace it");
        return FailWith(errno);
    }
    if (own.st_gid != old.st_gid && ::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) != 0)
    {
        if (errno == EPERM)
            return Refuse(m_target +
                          " belongs to a group this user is not a member of; only a member or root may replace it");
        return FailWith(errno);
    }
    // The mode with its set-id bits, which an ACL leaves as they are; then the permissions and the
    // ACL (the mode's group bits may be the ACL's mask); then the other extended attributes (those of
    // the ACL are left to perm_copy_fd by libattr's own list, /etc/xattr.conf).
    if (::fchmod(m_fd, old.st_mode & 07777) != 0)
        return FailWith(errno);
    CopyErrors errors;
    if (::perm_copy_fd(m_target.c_str(), m_oldFd, m_newFile.c_str(), m_fd, &errors.context) != 0)
        return Refuse(m_target + ": its access control list cannot be kept: " + std::strerror(errors.Error()));
    if (::attr_copy_fd(m_target.c_str(), m_oldFd, m_newFile.c_str(), m_fd, nullptr, &errors.context) != 0)
        return Refuse(m_target + ": its extended attributes cannot be kept: " + std::strerror(errors.Error()));
    return true;
}

void ReplacementFile::CloseOldFile()
{
    if (m_oldFd >= 0 && ::close(m_oldFd) != 0)
    {
        // Nothing was written through it.
    }
    m_oldFd = -1;
}

bool ReplacementFile::CreateNewFile()
{
    const std::string stem = (m_folder == "/" ? "" : m_folder) + "/" + NewFileBase(NameOf(m_realTarget)) + NewFileMark;
    for (int attempt = 0; attempt < CreateAttempts; ++attempt)
    {
        const std::string candidate = stem + RandomSuffix();
        if (candidate.size() >= PATH_MAX)
            return FailWith(ENAMETOOLONG);
        const int slot = PendingFiles::Claim(candidate);
        if (slot < 0)
            return Refuse(m_target + ": too many files are being written at once");
        // Until it is complete, the content of an existing file is for its owner alone; a new file
        // gets what fopen would give it (umask and the folder's default ACL).
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              m_targetExists ? 0600 : 0666);
        if (fd < 0)
        {
            const int error = errno;
            PendingFiles::EndStep(slot, PendingFiles::Free);
            if (error == EEXIST)
                continue;
            return Refuse(m_target + ": cannot create a file in its folder: " + std::strerror(error));
        }
        m_fd = fd;
        m_slot = slot;
        m_newFile = candidate;
        PendingFiles::EndStep(slot, PendingFiles::Pending);
        return true;
    }
    return FailWith(EEXIST);
}

bool ReplacementFile::Write(std::string_view bytes)
{
    if (m_committed)
        return Refuse(m_target + " is already in place");
    if (!IsOpen())
        return false;
    while (!bytes.empty())
    {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return FailWith(errno);
        }
        if (written == 0)
            return FailWith(EIO);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool ReplacementFile::PrepareCommit()
{
    if (m_committed)
        return Refuse(m_target + " is already in place");
    if (!IsOpen())
        return false;
    if (m_targetExists && !KeepOldAttributes())
        return false;
    if (::fsync(m_fd) != 0)
        return FailWith(errno);
    const int fd = m_fd;
    m_fd = -1;
    // Some file systems report a failed write only here; after EINTR Linux has closed it all the same.
    if (::close(fd) != 0 && errno != EINTR)
        return FailWith(errno);
    return true;
}

bool ReplacementFile::Commit()
{
    if (!PrepareCommit())
        return false;
    PendingFiles::BeginStep(m_slot);
    if (::rename(m_newFile.c_str(), m_realTarget.c_str()) != 0)
    {
        const int error = errno;
        PendingFiles::EndStep(m_slot, PendingFiles::Pending);
        return FailWith(error);
    }
    m_committed = true;
    PendingFiles::EndStep(m_slot, PendingFiles::Free);
    m_slot = -1;
    CloseOldFile();
    return SyncFolder();
}

bool ReplacementFile::CommitAsNew()
{
    if (!PrepareCommit())
        return false;
    PendingFiles::BeginStep(m_slot);
    bool secondName = false;
    int result = ::renameat2(AT_FDCWD, m_newFile.c_str(), AT_FDCWD, m_realTarget.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS))
    {
        // A file system that cannot rename without replacing can still give the file a second name,
        // which never replaces one either.
        result = ::link(m_newFile.c_str(), m_realTarget.c_str());
        secondName = result == 0;
    }
    if (result != 0)
    {
        const int error = errno;
        PendingFiles::EndStep(m_slot, PendingFiles::Pending);
        if (error != EEXIST)
            return FailWith(error);
        m_targetAppeared = true;
        return Refuse(m_target + " already exists");
    }
    if (secondName && ::unlink(m_newFile.c_str()) != 0)
    {
        // The content is in place; the new file's own name stays as a second name, which is only untidy.
    }
    m_committed = true;
    PendingFiles::EndStep(m_slot, PendingFiles::Free);
    m_slot = -1;
    return SyncFolder();
}

bool ReplacementFile::SyncFolder()
{
    const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return FailWith(errno);
    // A file system that cannot sync a folder (EINVAL) keeps its names as well as it can.
    const bool synced = ::fsync(folder) == 0 || errno == EINVAL;
    const int error = errno;
    if (::close(folder) != 0)
    {
        // Nothing was written through this descriptor, so closing it cannot lose anything.
    }
    return synced || FailWith(error);
}

void ReplacementFile::RemoveNewFile()
{
    if (m_fd >= 0 && ::close(m_fd) != 0)
    {
        // The file is removed next; what its descriptor still held does not matter.
    }
    m_fd = -1;
    if (m_slot < 0)
        return;
    PendingFiles::BeginStep(m_slot);
    if (::unlink(m_newFile.c_str()) != 0)
    {
        // Nothing else may be removed in its place; a new file that cannot be removed stays.
    }
    PendingFiles::EndStep(m_slot, PendingFiles::Free);
    m_slot = -1;
}
