#include "support/Diagnostics.h"

#include <atomic>
#include <cstdarg>

namespace
{
std::atomic<std::FILE*> chosenStream{nullptr}; // null: standard output
}

std::FILE* DiagnosticsStream()
{
    std::FILE* stream = chosenStream.load();
    return stream != nullptr ? stream : stdout;
}

void SetDiagnosticsStream(std::FILE* stream)
{
    chosenStream = stream;
}

void Diagnose(const char* format, ...)
{
    std::FILE* stream = DiagnosticsStream();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
    std::fflush(stream);
}
