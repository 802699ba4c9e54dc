#pragma once

#include <mutex>
#include <string>

// A problem that lasts (the device cannot be opened, the broker cannot be
// reached) goes to the daemon's log once, not at every try: again only when
// it changes, or after it went and came back. Threads may tell at once.
class ProblemLog
{
public:
    // Logs problem unless it is the one last told and not gone since.
    void Tell(const std::string& problem);
    // The problem has gone: the next one is told, whatever it is.
    void Gone();

private:
    std::mutex m_mutex;
    std::string m_told;
};
