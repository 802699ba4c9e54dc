#include "mqtt/DeviceSettingsRead.h"

#include "cli/DiffCommand.h"

namespace
{
// Lets the lock go however the read ends.
class MemoryTurn
{
public:
    // One look at the lock: the status polls must not wait for another program.
    explicit MemoryTurn(DeviceSession& session) : m_session(session) { m_session.HoldMemory(0); }
    ~MemoryTurn() { m_session.ReleaseMemory(); }
    MemoryTurn(const MemoryTurn&) = delete;
    MemoryTurn& operator=(const MemoryTurn&) = delete;

private:
    DeviceSession& m_session;
};
} // namespace

SettingsMemory ReadDeviceSettingsOnce(DeviceSession& session)
{
    const MemoryTurn turn(session);
    return ReadDeviceSettings(session);
}
