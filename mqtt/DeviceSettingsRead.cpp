#include "mqtt/DeviceSettingsRead.h"

#include "cli/DiffCommand.h"

SettingsMemory ReadDeviceSettingsOnce(DeviceSession& session)
{
    // One look at the lock: the status polls must not wait for another program.
    const DeviceSession::MemoryTurn turn(session, 0);
    return ReadDeviceSettings(session);
}
