#pragma once

#include "cli/DeviceSession.h"
#include "transfer/SettingsFileContents.h"

// The device's settings memory, read as quorrelctl diff reads it: under the
// memory lock, with reads only. The daemon keeps its session for as long as
// the device stays, so the lock is let go again as soon as the read is over,
// whether it succeeded or not; other programs wait for it no longer than the
// read takes. The lock is looked at once, not waited for: the status polls go
// on, and the read is tried again later. Fails as quorrelctl diff does: a
// CommandFailure says the lock was busy, or the read failed.
SettingsMemory ReadDeviceSettingsOnce(DeviceSession& session);
