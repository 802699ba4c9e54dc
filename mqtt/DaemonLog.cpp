/*
 * Formats, writes and flushes each message under one process-wide mutex shared by all callers.
 */
#include "mqtt/DaemonLog.h"

#include <cstdio>
#include <mutex>

void LogLine(const std::string& text)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fprintf(stderr, "quorrel-mqtt: %s\n", text.c_str());
    std::fflush(stderr);
}
