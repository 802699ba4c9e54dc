#pragma once

#include <cstdio>

// The program's diagnostic lines (what discovery found or could not open, a
// reader thread that had to be abandoned, a settings file opened) go to one
// stream. Standard output by default, as the device's own software did, so
// that logs and scripts watching it find the lines they always found; the
// command-line tool keeps standard output for results and points this at
// standard error. Settable from any thread; each line is flushed at once.

std::FILE* DiagnosticsStream();
void SetDiagnosticsStream(std::FILE* stream);

// Writes one formatted diagnostic to the stream and flushes it.
void Diagnose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Holds back the diagnostics of the thread that makes it while it lives: for
// a search repeated while a device is away, whose findings the caller tells
// the user itself, once, instead of a line for every look. Other threads'
// diagnostics go out as ever.
class QuietDiagnostics
{
public:
    QuietDiagnostics();
    ~QuietDiagnostics();
    QuietDiagnostics(const QuietDiagnostics&) = delete;
    QuietDiagnostics& operator=(const QuietDiagnostics&) = delete;

private:
    bool m_wasQuiet;
};
