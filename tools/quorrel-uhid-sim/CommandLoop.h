#pragma once

#include "PresentedDevice.h"

// Plugs the device, prints "ready", then serves it while reading commands
// from standard input, one per line:
//   unplug   the device disappears (as if pulled out); prints "unplugged"
//   plug     it comes back; prints "plugged"
//   quit     it disappears and the loop ends (also at the end of input)
// Returns the program's exit status.
int RunCommandLoop(PresentedDevice& device, const char* program);
