#pragma once

#include "model/StatusFieldTable.h"

// Whether the status changed enough to be published before its interval is
// up: a voltage moved further than the dead band, or a field that tells the
// device's state (an output, a flag, the mode, a configuration, the script
// step, the firmware) changed. Fields that count time (the timers) change
// every second and so count for nothing.
bool StatusChanged(const StatusReading& before, const StatusReading& now, double deadBandVolts);
