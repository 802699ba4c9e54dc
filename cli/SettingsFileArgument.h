#pragma once

#include <string>

#include "transfer/SettingsFileContents.h"

// The settings file named on the command line. "-" stands for standard
// output (export) or standard input (import, diff), so that the file can
// travel through a pipe or over ssh; a file of that name is written ./-.
inline constexpr const char* StandardStreamArgument = "-";
// How messages name standard input in place of a file.
inline constexpr const char* StandardInputName = "standard input";

bool IsStandardStream(const std::string& file);

// Reads and checks the settings file as an import does, before the device is
// looked for: standard input for "-" (read to its end first; a terminal is
// refused). An empty name, a file that is missing or one that is not a
// complete settings file ends the command with exit status 2 and the
// import's messages; what returns is complete.
SettingsFileContents ReadSettingsArgument(const std::string& file);
