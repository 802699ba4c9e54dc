#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Reports kept as one byte stream that remembers where each begins. A
// simulated port keeps two: the input it has yet to hand out, and its record
// of what was written to it (DropFront, Reports). A read normally takes one
// report, as a HID read does; a read in chunks of a chosen size takes bytes
// across report boundaries, the way a link that splits reports would.
class ReportQueue
{
public:
    void Push(std::span<const uint8_t> report); // one report, or any bytes sent at once
    void Append(ReportQueue& other);            // moves everything in other behind this

    // Copies the next bytes into buffer: the rest of the front report, or
    // with chunk > 0 up to chunk bytes of the stream. Returns how many.
    size_t Take(std::span<uint8_t> buffer, size_t chunk = 0);

    // Bytes left of the front report; 0 when empty.
    size_t FrontReportSize() const { return m_reports.empty() ? 0 : m_reports.front(); }
    size_t ReportCount() const { return m_reports.size(); }
    void DropFront(); // what is left of the front report
    // What is left of each report, front first.
    std::vector<std::vector<uint8_t>> Reports() const;
    size_t Size() const { return m_bytes.size(); }
    bool Empty() const { return m_bytes.empty(); }
    void Clear();

private:
    std::deque<uint8_t> m_bytes;
    std::deque<size_t> m_reports; // bytes left of each report, front first
};
