/*
 * Walks the items of a HID report descriptor and adds up the bits of input and output reports,
 * kept apart by top-level collection and report id. Global items change the running size, count
 * and id, and each later input or output item is charged with the values in force at that point.
 * When the walk ends, every collection is reduced to its largest input and output payload in
 * bytes. The length accessors then add the byte for the id position.
 */
#include "device/hid/linux/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{
// Item types and tags of the HID report descriptor's short items.
constexpr unsigned TypeMain = 0;
constexpr unsigned TypeGlobal = 1;
constexpr unsigned MainInput = 0x8;
constexpr unsigned MainOutput = 0x9;
constexpr unsigned MainCollection = 0xA;
constexpr unsigned MainEndCollection = 0xC;
constexpr unsigned GlobalReportSize = 0x7;
constexpr unsigned GlobalReportId = 0x8;
constexpr unsigned GlobalReportCount = 0x9;
constexpr unsigned GlobalPush = 0xA;
constexpr unsigned GlobalPop = 0xB;
constexpr uint8_t LongItemPrefix = 0xFE;
constexpr uint64_t MaxReportBits = uint64_t{1} << 40;
constexpr size_t MaxPushDepth = 64; // deeper pushes are ignored rather than grown without bound
// Collections are tracked by index, since a pointer into the vector would dangle once it grows.
constexpr size_t NoCollection = static_cast<size_t>(-1);

struct Globals
{
    uint64_t reportSize = 0;  // bits per field
    uint64_t reportCount = 0; // fields
    uint32_t reportId = 0;
};

// Capped before the cast: a payload of 0xFFFF plus the id byte would otherwise wrap to 0.
uint16_t LengthWithIdByte(size_t payload)
{
    return static_cast<uint16_t>(std::min<size_t>(payload + 1, 0xFFFF));
}

// Reports with different ids travel separately, so the largest counts and not their sum. Bits
// round up to whole bytes: 12 bits give (12 + 7) / 8 = 2. An empty map gives 0.
size_t LargestInBytes(const std::map<uint32_t, uint64_t>& bitsById)
{
    uint64_t largest = 0;
    for (const auto& [id, bits] : bitsById)
        largest = std::max(largest, bits);
    return static_cast<size_t>(std::min<uint64_t>((largest + 7) / 8, 0xFFFF));
}

// Report bits of one top-level collection, per report id.
struct CollectionBits
{
    std::map<uint32_t, uint64_t> input, output;
};
} // namespace

uint16_t CollectionReports::InputReportLength() const
{
    return LengthWithIdByte(maxInputPayload);
}

uint16_t CollectionReports::OutputReportLength() const
{
    return LengthWithIdByte(maxOutputPayload);
}

ReportDescriptorSummary ParseReportDescriptor(std::span<const uint8_t> descriptor)
{
    ReportDescriptorSummary summary;
    Globals globals;
    std::vector<Globals> stack;
    std::vector<CollectionBits> collections;
    size_t depth = 0;
    size_t current = NoCollection; // the top-level collection open now
    size_t outside = NoCollection; // where reports outside any collection go

    size_t at = 0;
    while (at < descriptor.size())
    {
        const uint8_t prefix = descriptor[at];
        if (prefix == LongItemPrefix)
        {
            // Long item: prefix, data size, tag, data. Nothing the link needs.
            if (at + 1 >= descriptor.size())
                break;
            const size_t total = 3 + static_cast<size_t>(descriptor[at + 1]);
            if (descriptor.size() - at < total)
                break;
            at += total;
            continue;
        }
        // The two low bits code the data size: 0, 1 and 2 stand for themselves, 3 means four
        // bytes.
        const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (descriptor.size() - at < 1 + dataSize)
            break;
        // Data is little-endian and taken as unsigned. The bytes 96 00 01 are a global item with
        // tag 9 and two data bytes, so the report count becomes 0x0100 = 256.
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i)
            value |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        at += 1 + dataSize;

        const unsigned type = (prefix >> 2) & 3;
        const unsigned tag = prefix >> 4;
        if (type == TypeGlobal)
        {
            switch (tag)
            {
            case GlobalReportSize:
                globals.reportSize = value;
                break;
            case GlobalReportCount:
                globals.reportCount = value;
                break;
            case GlobalReportId:
                globals.reportId = value;
                summary.usesReportIds = true;
                break;
            case GlobalPush:
                if (stack.size() < MaxPushDepth)
                    stack.push_back(globals);
                break;
            case GlobalPop:
                if (!stack.empty())
                {
                    // Size, count and id all come back together, so a pop can also change which
                    // report the next fields belong to.
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
        else if (type == TypeMain && tag == MainCollection)
        {
            // Only the outermost collection gets an entry. Nested ones just raise the depth, so
            // their reports count towards the one around them.
            if (depth++ == 0)
            {
                current = collections.size();
                collections.emplace_back();
            }
        }
        else if (type == TypeMain && tag == MainEndCollection)
        {
            // The test for depth > 0 keeps a stray end item from wrapping the unsigned depth.
            if (depth > 0 && --depth == 0)
                current = NoCollection;
        }
        else if (type == TypeMain && (tag == MainInput || tag == MainOutput))
        {
            // The first report outside any collection creates this entry and later ones share it,
            // so it takes its place in the order where that report was met.
            if (current == NoCollection && outside == NoCollection)
            {
                outside = collections.size();
                collections.emplace_back();
            }
            // The reference is taken only after the emplace_back above, which may move the
            // elements.
            CollectionBits& owner = collections[current != NoCollection ? current : outside];
            auto& bits = tag == MainInput ? owner.input : owner.output;
            // Size and count are 32-bit values, so their product fits 64 bits;
            // capping both it and the sum keeps any descriptor from overflowing.
            const uint64_t added = std::min(globals.reportSize * globals.reportCount, MaxReportBits);
            // Several items with the same id build up one report: size 8 and count 64 add 512
            // bits, which end as a 64-byte payload and a report length of 65.
            bits[globals.reportId] = std::min(bits[globals.reportId] + added, MaxReportBits);
        }
    }
    for (const CollectionBits& bits : collections)
        summary.collections.push_back({LargestInBytes(bits.input), LargestInBytes(bits.output)});
    // Keeps the promise that the list is never empty; the payloads are 0, so both lengths come out
    // as 1.
    if (summary.collections.empty())
        summary.collections.emplace_back();
    return summary;
}
