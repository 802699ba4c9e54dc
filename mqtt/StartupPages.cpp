#include "mqtt/StartupPages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
struct Mapping
{
    MappedRange range;
    std::string permissions;
    bool fromFile = false;
    long anonymousKb = -1; // unknown until its Anonymous line
};

bool Releasable(const Mapping& mapping)
{
    // "r-xp"/"r--p": readable, never writable, private. A shared mapping is
    // left alone, and so is any mapping the listing does not say holds no
    // copied page.
    const std::string& p = mapping.permissions;
    return mapping.fromFile && mapping.anonymousKb == 0 && p.size() == 4 && p[1] == '-' && p[3] == 'p';
}

// "7f1c2a000000-7f1c2a021000 r-xp 00000000 08:01 1234   /usr/lib/x.so": a
// mapping's first line. Its fields' lines ("Rss:   12 kB") start with a name
// and a colon instead.
bool ReadMappingLine(const std::string& line, Mapping& mapping)
{
    std::istringstream in(line);
    std::string range, offset, device, inode, path;
    if (!(in >> range >> mapping.permissions >> offset >> device >> inode))
        return false;
    const size_t dash = range.find('-');
    if (dash == std::string::npos || range.back() == ':')
        return false;
    try
    {
        mapping.range.start = std::stoull(range.substr(0, dash), nullptr, 16);
        mapping.range.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    }
    catch (const std::exception&)
    {
        return false;
    }
    in >> path;
    // [vdso], [vvar], [heap], [stack] and anonymous mappings have no inode of a file.
    mapping.fromFile = inode != "0" && path.rfind('/', 0) == 0;
    mapping.anonymousKb = -1;
    return true;
}
} // namespace

std::vector<MappedRange> CleanFileMappings(std::istream& smaps)
{
    std::vector<MappedRange> clean;
    Mapping mapping;
    bool inMapping = false;
    std::string line;
    while (std::getline(smaps, line))
    {
        if (line.rfind("Rss:", 0) == 0)
        {
            mapping.range.residentKb = std::strtol(line.c_str() + 4, nullptr, 10);
            continue;
        }
        if (line.rfind("Anonymous:", 0) == 0)
        {
            if (inMapping)
            {
                mapping.anonymousKb = std::strtol(line.c_str() + 10, nullptr, 10);
                if (Releasable(mapping))
                    clean.push_back(mapping.range);
            }
            continue;
        }
        Mapping next;
        if (ReadMappingLine(line, next))
        {
            mapping = next;
            inMapping = true;
        }
    }
    return clean;
}

size_t ReleaseStartupPages()
{
    std::ifstream smaps("/proc/self/smaps");
    size_t released = 0;
    for (const MappedRange& range : CleanFileMappings(smaps))
        if (::madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
            released += range.end - range.start;
    ::malloc_trim(0);
    return released;
}
