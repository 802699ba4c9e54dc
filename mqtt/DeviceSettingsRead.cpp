#include "mqtt/DeviceSettingsRead.h"

#include "cli/DiffCommand.h"

namespace
{
// Lets the lock go however the read ends.
class MemoryTurn
{
public:
    explicit MemoryTurn(DeviceSession& session) : m_session(session) { m_session.HoldMemory(); }
    ~MemoryTurn() { m_session.LetMemoryGo(); }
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
