#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/DeviceSession.h"
#include "cli/ResultOutput.h"
#include "support/Clock.h"

// How a status report is printed: as the window's labelled lines (or a JSON
// document with --json, each with the time it was taken), or as a line of
// comma-separated values under a header line.
enum class StatusLayout
{
    Plain,
    Csv,
};

// One status report, decoded as the status panel shows it, with the
// regulator steps where the firmware reports them.
void ShowStatus(DeviceSession& session, ResultOutput& out, StatusLayout layout = StatusLayout::Plain);

// Status reports one after another, intervalMs apart, count of them (0: until
// a failure or the program is stopped). Between two reports the program
// sleeps on pause in one piece, so an idle watch costs nothing.
//
// A device that goes does not end the watch: it says so (the text's line, a
// JSON event object; CSV rows simply pause), looks for the device again on
// the session's rules at the interval (never more often than every 250 ms), and
// says when it is back. Only status reports count towards count. A device
// that is back but cannot be opened is told on problems, once, and looked
// for again. Every other failure ends the watch.
void WatchStatus(DeviceSession& session, ResultOutput& out, Clock& pause, uint32_t intervalMs, int count,
                 StatusLayout layout = StatusLayout::Plain, std::FILE* problems = stderr);
