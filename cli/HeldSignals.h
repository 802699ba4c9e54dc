#pragma once

#include <csignal>

// Holds back the signals that would end the run from outside (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE) while work that must not be cut short is under
// way: rewriting the device's memory, which a run ended half-way would leave
// erased or half written. The first such signal prints `notice` on standard
// error, once; any number may follow, the work goes on. Once the holder
// releases them, the signal that came first takes its usual effect (see
// Release), so that the caller (a shell, a service manager) still learns that
// the run was interrupted.
//
// A signal the program ignored when the hold began (nohup, a background job)
// stays ignored. One hold at a time, from one thread.
class HeldSignals
{
public:
    explicit HeldSignals(const char* notice);
    ~HeldSignals(); // gives the signals back as they were; one that came is forgotten
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // The first signal that came during the hold, 0 when none did.
    int First() const;

    // Gives the signals back as they were, then lets the first that came take
    // its effect: by default that ends the program by that signal, as if it
    // had come just now. Returns that signal (0: none came) when the program
    // goes on: its own disposition handled it.
    int Release();

private:
    struct Held
    {
        int number;
        bool installed;
        struct sigaction previous;
    };
    void Restore();

    Held m_held[4];
};
