#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

// The daemon stays resident all day and sleeps between two polls. What its
// start-up alone needed (the TLS library's set-up, the command line, the
// first documents) stays mapped afterwards as program and library code and
// constants; on a virtual machine every page a process holds makes each of
// its wake-ups dearer. Once settled, the daemon gives back the pages the
// kernel can map again from the page cache alone: the code and constants of
// the program and its libraries, read-only and never written. What the polls
// use comes back at the next poll, from the page cache.
struct MappedRange
{
    uintptr_t start = 0;
    uintptr_t end = 0;
    long residentKb = 0; // as the listing said when it was read
};

// From a /proc/<pid>/smaps listing: the private, read-only file mappings
// holding no page of their own (no copy made by a write, such as the
// loader's relocations of a read-only-after-relocation part). Giving such a
// mapping's pages back loses nothing: the file still holds every byte.
std::vector<MappedRange> CleanFileMappings(std::istream& smaps);

// Gives back this process's clean file mappings' pages and the C library's
// unused heap; returns how many bytes of mappings were given back.
size_t ReleaseStartupPages();
