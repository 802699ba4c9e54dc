/*
 * Formats diagnostics to one stream shared by all threads, unless a flag kept per thread silences
 * the caller.
 */
#include "support/Diagnostics.h"

#include <atomic>
#include <cstdarg>

namespace
{
std::atomic<std::FILE*> chosenStream{nullptr}; // null: standard output
thread_local bool quiet = false;
} // namespace

std::FILE* DiagnosticsStream()
{
    std::FILE* stream = chosenStream.load();
    return stream != nullptr ? stream : stdout;
}

void SetDiagnosticsStream(std::FILE* stream)
{
    // Null goes back to standard output.
    chosenStream = stream;
}

void Diagnose(const char* format, ...)
{
    if (quiet)
        return;
    std::FILE* stream = DiagnosticsStream();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
    std::fflush(stream);
}

QuietDiagnostics::QuietDiagnostics() : m_wasQuiet(quiet)
{
    quiet = true;
}

QuietDiagnostics::~QuietDiagnostics()
{
    // Restoring the earlier value lets guards nest: when an inner one ends, the outer still holds.
    quiet = m_wasQuiet;
}
