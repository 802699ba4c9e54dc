/*
 * Remembers the last problem told under a mutex, and logs a new one after releasing it.
 */
#include "mqtt/ProblemLog.h"

#include "mqtt/DaemonLog.h"

void ProblemLog::Tell(const std::string& problem)
{
    {
        const std::lock_guard lock(m_mutex);
        if (problem == m_told)
            return;
        m_told = problem;
    }
    LogLine(problem);
}

void ProblemLog::Gone()
{
    const std::lock_guard lock(m_mutex);
    m_told.clear();
}
