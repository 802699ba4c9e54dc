// The floor under any monitor that polls once a second: a process that does
// nothing but wake at each second's end. What a wake-up costs on the machine
// at hand (the kernel's timer, the switch in and out, on a virtual machine
// the hypervisor's share) is its whole CPU time; the monitoring benchmarks
// run it beside the programs they compare.
//
//   wake_floor [RESIDENT_KB]
// RESIDENT_KB: memory made resident once at start and never touched again,
// to see what the pages a process merely holds add to each of its wake-ups
// (on some virtual machines, a share for every page).
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    const size_t residentBytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) * 1024 : 0;
    if (residentBytes > 0)
    {
        void* memory = mmap(nullptr, residentBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return 1;
        madvise(memory, residentBytes, MADV_NOHUGEPAGE); // pages of the usual size, as a program's own
        for (size_t at = 0; at < residentBytes; at += 4096)
            static_cast<volatile char*>(memory)[at] = 1;
    }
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
