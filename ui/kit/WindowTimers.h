#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QObject;

// One timer of a window: Start starts it (or restarts it with a new
// period), Stop stops it.
class WindowTimer
{
public:
    virtual ~WindowTimer() = default;
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
};

// Makes the windows' timers. The program's own maker makes QTimers whose
// ticks call `onTick` on the owner's thread, the GUI thread; a test installs
// a maker whose timers never tick, and calls the window's handler itself.
class WindowTimerMaker
{
public:
    virtual ~WindowTimerMaker() = default;
    virtual std::unique_ptr<WindowTimer> Make(QObject* owner, std::function<void()> onTick) = 0;
};

// The maker in use (the program's own unless a test installed its own).
WindowTimerMaker& CurrentWindowTimerMaker();
// Installs a maker for the timers made from now on, until the returned
// previous one is installed again; nullptr goes back to the program's own.
WindowTimerMaker* InstallWindowTimerMaker(WindowTimerMaker* maker);

// A window's numbered timers: Set starts (or restarts) timer `id` with a
// period and returns the id, Kill stops it. Each tick calls the owner's
// handler with the timer's id. The periods of the running timers are kept
// here, whoever made the timers.
class WindowTimers
{
public:
    WindowTimers(QObject* owner, std::function<void(int id)> onTick);
    ~WindowTimers();
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    int Set(int id, int periodMs);
    bool Kill(int id);
    // The period of a running timer; nothing when it is not running.
    std::optional<int> Period(int id) const;
    int RunningCount() const;

private:
    QObject* m_owner;
    std::function<void(int)> m_onTick;
    std::map<int, int> m_periods;
    std::map<int, std::unique_ptr<WindowTimer>> m_timers;
};
