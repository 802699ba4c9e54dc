// Export and import of the settings file on the real clock: the wall time of
// each against the bound the original link's pacing set (a reader rest and a
// reply poll per round trip, at most 20 ms a report), and the time of one
// round trip.
//
//   transfer_bench            the simulated power supply on the simulated bus, answering at once
//   transfer_bench --kernel   the first power supply the kernel offers through hidraw (the VM's
//                             uhid or USB gadget device, started by bench/vm-transfer)
//
// Each figure is the median of Runs transfers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "device/HIDDevices.h"
#include "device/HIDQuorrel.h"
#include "device/hid/linux/UdevHidBus.h"
#include "sim/SimulatedHidBus.h"
#include "transfer/BlockTransfer.h"
#include "transfer/SettingsTransfer.h"

namespace
{
constexpr double BoundPerReportMs = 20;
constexpr double Target = 0.1; // of the time the original's pacing took on the simulated bus
constexpr int Runs = 5;
constexpr int ExportReports = 64;
constexpr int ImportReports = 84; // 16 erases, 64 writes, and the 4 reads of the reload
constexpr double ExportBeforeMs = 637.8;
constexpr double ImportBeforeMs = 850.4;

struct Quiet final : TransferReport
{
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
};

// The median wall time of Runs calls of work, or a negative time when one failed.
double MedianMilliseconds(const std::function<bool()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!work())
            return -1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// before: the time the same transfer took with the original's pacing (measured
// on the simulated bus before the link waited on events), or 0 when not known.
void Print(const char* what, double ms, int reports, double before)
{
    if (ms < 0)
    {
        std::printf("%-30s FAILED\n", what);
        return;
    }
    const double bound = reports * BoundPerReportMs;
    std::printf("%-30s %8.1f ms   %5.2f ms a round trip   bound %5.0f ms (%d reports x %.0f ms)   ratio %.3f\n", what,
                ms, ms / reports, bound, reports, BoundPerReportMs, ms / bound);
    if (before > 0)
        std::printf("%-30s %8.1f ms before: ratio %.3f   target <= %.1f   %s\n", "", before, ms / before, Target,
                    ms / before <= Target ? "met" : "MISSED");
}
} // namespace

int main(int argc, char** argv)
{
    const bool kernel = argc > 1 && std::strcmp(argv[1], "--kernel") == 0;
    std::unique_ptr<HidBus> bus;
    if (kernel)
    {
        bus = std::make_unique<UdevHidBus>();
    }
    else
    {
        auto simulated = std::make_unique<SimulatedHidBus>();
        simulated->AddPowerSupply();
        bus = std::move(simulated);
    }
    HIDDevices devices(*bus);
    HIDDescriptor* chosen = devices.ChooseDevice(DeviceManufacturer);
    if (chosen == nullptr)
    {
        std::printf("no power supply found\n");
        return 1;
    }
    std::unique_ptr<HIDDevice> device(devices.OpenDevice(chosen));
    HIDQuorrel connection(device.get());
    FixedConnection source(&connection);
    Quiet report;
    const std::string file = (std::filesystem::temp_directory_path() / "quorrel-bench-settings.ini").string();

    std::printf("median of %d, %s\n", Runs,
                kernel ? "through the kernel (hidraw)" : "simulated bus, answering at once");
    Print("export (64 reads)",
          MedianMilliseconds([&] { return static_cast<bool>(ExportSettings(source, Clock::System(), file, report)); }),
          ExportReports, kernel ? 0 : ExportBeforeMs);
    Print("import (80 requests + reload)", MedianMilliseconds([&] {
              if (ImportSettings(source, Clock::System(), file, report, OpeningTrace::Quiet).outcome !=
                  ImportOutcome::Done)
                  return false;
              return ReadBlock(source, Clock::System(), 0x3FC0).has_value(); // the reload that follows an import
          }),
          ImportReports, kernel ? 0 : ImportBeforeMs);
    std::filesystem::remove(file);
    return 0;
}
