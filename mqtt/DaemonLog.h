#pragma once

#include <string>

// One line of the daemon's log, on standard error (the journal, under
// systemd), whole even when several threads tell at once.
void LogLine(const std::string& text);
