#pragma once

#include "ui/kit/WindowTimers.h"

// Window timers run by hand: they never tick by themselves, the window only
// records their periods, and a test calls the window's OnTimer.
class HandRunTimers final : public WindowTimerMaker
{
public:
    std::unique_ptr<WindowTimer> Make(QObject*, std::function<void()>) override { return std::make_unique<Idle>(); }

private:
    struct Idle final : WindowTimer
    {
        void Start(int) override {}
        void Stop() override {}
    };
};
