/*
 * Keeps a window's timers by id: Set records the period and starts a timer got from the installed
 * maker, and its ticks carry the id back to the handler. The period map alone decides what counts
 * as running; the timer map also holds stopped timers, ready for reuse.
 */
#include "ui/kit/WindowTimers.h"

#include <QTimer>

namespace
{
// A QTimer owned here, not by the window, whose ticks reach the handler
// through the owner, on the owner's thread.
class QtWindowTimer final : public WindowTimer
{
public:
    QtWindowTimer(QObject* owner, std::function<void()> onTick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, owner, std::move(onTick));
    }
    void Start(int periodMs) override { m_timer.start(periodMs); }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

class QtWindowTimerMaker final : public WindowTimerMaker
{
public:
    std::unique_ptr<WindowTimer> Make(QObject* owner, std::function<void()> onTick) override
    {
        return std::make_unique<QtWindowTimer>(owner, std::move(onTick));
    }
};

QtWindowTimerMaker RealMaker;
WindowTimerMaker* InstalledMaker = &RealMaker;
} // namespace

WindowTimerMaker& CurrentWindowTimerMaker()
{
    return *InstalledMaker;
}

WindowTimerMaker* InstallWindowTimerMaker(WindowTimerMaker* maker)
{
    WindowTimerMaker* previous = InstalledMaker;
    InstalledMaker = maker ? maker : &RealMaker;
    // The built-in maker is reported as nullptr, so passing the result back in restores it.
    return previous == &RealMaker ? nullptr : previous;
}

WindowTimers::WindowTimers(QObject* owner, std::function<void(int id)> onTick)
    : m_owner(owner), m_onTick(std::move(onTick))
{
}

WindowTimers::~WindowTimers() = default;

int WindowTimers::Set(int id, int periodMs)
{
    m_periods[id] = periodMs;
    auto& timer = m_timers[id];
    // A timer made earlier is reused, even if another maker has been installed since.
    if (!timer)
        timer = CurrentWindowTimerMaker().Make(m_owner, [this, id] { m_onTick(id); });
    timer->Start(periodMs);
    return id;
}

bool WindowTimers::Kill(int id)
{
    if (m_periods.erase(id) == 0)
        return false;
    // Stopped but not destroyed, so a handler may kill its own timer during a tick.
    if (auto found = m_timers.find(id); found != m_timers.end())
        found->second->Stop();
    return true;
}

std::optional<int> WindowTimers::Period(int id) const
{
    auto found = m_periods.find(id);
    if (found == m_periods.end())
        return std::nullopt;
    return found->second;
}

int WindowTimers::RunningCount() const
{
    // After Set(1, 50), Set(2, 100) and Kill(1) this gives 1, though two timer objects exist.
    return static_cast<int>(m_periods.size());
}
