#include "cli/HeldSignals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
// What the handler may touch: lock-free atomics and a notice that stays put
// for the hold's lifetime.
std::atomic<int> g_first{0};
std::atomic<const char*> g_notice{nullptr};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

void OnSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    if (g_first.compare_exchange_strong(none, signal))
    {
        // A terminal's progress line may be half drawn: the notice starts a line of its own.
        const char* notice = g_notice.load();
        if (notice != nullptr && ::write(STDERR_FILENO, "\n", 1) == 1)
        {
            const size_t length = std::strlen(notice);
            if (::write(STDERR_FILENO, notice, length) == static_cast<ssize_t>(length) &&
                ::write(STDERR_FILENO, "\n", 1) != 1)
            {
                // Standard error is gone; the exit status still tells.
            }
        }
    }
    errno = savedErrno;
}
} // namespace

HeldSignals::HeldSignals(const char* notice)
    : m_held{{SIGINT, false, {}}, {SIGTERM, false, {}}, {SIGHUP, false, {}}, {SIGPIPE, false, {}}}
{
    g_first.store(0);
    g_notice.store(notice);
    for (Held& held : m_held)
    {
        struct sigaction current = {};
        if (::sigaction(held.number, nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)
            continue; // the program was told to ignore it, and so it still does
        struct sigaction ours = {};
        ours.sa_handler = OnSignal;
        sigemptyset(&ours.sa_mask);
        for (const Held& other : m_held)
            sigaddset(&ours.sa_mask, other.number);
        // Reads and writes of the device go on as if nothing came.
        ours.sa_flags = SA_RESTART;
        if (::sigaction(held.number, &ours, &held.previous) == 0)
            held.installed = true;
    }
}

HeldSignals::~HeldSignals()
{
    Restore();
}

int HeldSignals::First() const
{
    return g_first.load();
}

void HeldSignals::Restore()
{
    for (Held& held : m_held)
    {
        if (held.installed && ::sigaction(held.number, &held.previous, nullptr) != 0)
        {
            // Ours stays: it only notes a signal from now on, and the work it guarded is done.
        }
        held.installed = false;
    }
    g_notice.store(nullptr);
}

int HeldSignals::Release()
{
    Restore();
    const int first = g_first.exchange(0);
    if (first != 0)
        ::raise(first);
    return first;
}
