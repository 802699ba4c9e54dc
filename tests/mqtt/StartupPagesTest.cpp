#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mqtt/StartupPages.h"

namespace
{
// One mapping as /proc/<pid>/smaps lists it, with the fields that matter here.
std::string Mapping(const char* range, const char* permissions, const char* inode, const char* path, int anonymousKb)
{
    std::ostringstream out;
    out << range << ' ' << permissions << " 00000000 08:01 " << inode << "                    " << path << '\n'
        << "Size:                132 kB\nRss:                  64 kB\nPrivate_Dirty:    " << anonymousKb
        << " kB\nAnonymous:          " << anonymousKb << " kB\nAnonHugePages:          0 kB\n"
        << "VmFlags: rd ex mr mw me sd\n";
    return out.str();
}

// Resident kB of this process's clean file mappings.
long CleanResidentKb()
{
    std::ifstream smaps("/proc/self/smaps");
    long kb = 0;
    for (const MappedRange& range : CleanFileMappings(smaps))
        kb += range.residentKb;
    return kb;
}

struct Shape
{
    virtual ~Shape() = default;
    virtual std::string Name() const = 0;
};
struct Square : Shape
{
    std::string Name() const override { return "square"; }
};
// Pointers in read-only data: the loader relocates them at start, so their
// pages are the process's own copies, which no file holds.
const char* const Words[] = {"ignition", "input", "output"};
} // namespace

TEST(StartupPagesTest, OnlyPrivateReadOnlyFileMappingsWithoutCopiedPagesAreGivenBack)
{
    const struct
    {
        const char* name;
        std::string mapping;
        bool given;
    } cases[] = {
        {"program code", Mapping("55e921c80000-55e921d9b000", "r-xp", "1234", "/usr/bin/quorrel-mqtt", 0), true},
        {"library constants", Mapping("7f866c400000-7f866c4c5000", "r--p", "77", "/usr/lib/libcrypto.so.3", 0), true},
        {"a path with spaces", Mapping("7f0000000000-7f0000001000", "r-xp", "9", "/opt/my tools/lib.so", 0), true},
        {"relocated, read-only since",
         Mapping("7f866c820000-7f866c882000", "r--p", "77", "/usr/lib/libcrypto.so.3", 392), false},
        {"writable data", Mapping("55e921e06000-55e921e12000", "rw-p", "1234", "/usr/bin/quorrel-mqtt", 0), false},
        {"shared", Mapping("7f0000002000-7f0000003000", "r--s", "12", "/dev/shm/table", 0), false},
        {"the vdso", Mapping("7ffd1a5f4000-7ffd1a5f6000", "r-xp", "0", "[vdso]", 0), false},
        {"anonymous", Mapping("7f0000004000-7f0000005000", "r--p", "0", "", 0), false},
    };
    for (const auto& c : cases)
    {
        std::istringstream smaps(c.mapping);
        const std::vector<MappedRange> clean = CleanFileMappings(smaps);
        EXPECT_EQ(clean.size(), c.given ? 1u : 0u) << c.name;
    }

    // A listing cut before a mapping's Anonymous line says nothing of its copies.
    std::string all;
    for (const auto& c : cases)
        all += c.mapping;
    const std::string cut = Mapping("7f0000006000-7f0000007000", "r-xp", "5", "/usr/lib/cut.so", 0);
    all += cut.substr(0, cut.find("Anonymous:"));
    std::istringstream smaps(all);
    const std::vector<MappedRange> clean = CleanFileMappings(smaps);
    ASSERT_EQ(clean.size(), 3u);
    EXPECT_EQ(clean[0].start, 0x55e921c80000u);
    EXPECT_EQ(clean[0].end, 0x55e921d9b000u);
    EXPECT_EQ(clean[0].residentKb, 64);
}

// Given back in this very process: it keeps running, its relocated tables
// (virtual calls, pointers to constants) read as before, and fewer of its
// file pages stay resident.
TEST(StartupPagesTest, AProcessGivesBackItsPagesAndRunsOn)
{
    const Square square;
    const Shape& shape = square;
    const long before = CleanResidentKb();
    EXPECT_GT(ReleaseStartupPages(), 0u);
    EXPECT_LT(CleanResidentKb(), before);
    EXPECT_EQ(shape.Name(), "square");
    EXPECT_STREQ(Words[0], "ignition");
    EXPECT_STREQ(Words[2], "output");
}
