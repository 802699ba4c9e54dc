// The floor under any monitor that polls once a second: a process that does
// nothing but wake at each second's end. What a wake-up costs on the machine
// at hand (the kernel's timer, the switch in and out, on a virtual machine
// the hypervisor's share) is its whole CPU time; the monitoring benchmarks
// run it beside the programs they compare.
#include <cerrno>
#include <ctime>

int main()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;)
    {
        ++next.tv_sec;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR)
        {
        }
    }
}
