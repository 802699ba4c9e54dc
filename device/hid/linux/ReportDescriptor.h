#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The reports of one top-level collection: its largest input and output
// report payload. Report lengths are counted with one byte for the report-id
// position, whether or not the device numbers its reports, so that a device
// has the same lengths here as where the program first ran, where each
// top-level collection is an interface of its own with lengths of its own.
struct CollectionReports
{
    size_t maxInputPayload = 0;  // bytes, without a report id
    size_t maxOutputPayload = 0; // bytes, without a report id

    uint16_t InputReportLength() const;
    uint16_t OutputReportLength() const;
};

// What the link needs to know of a HID report descriptor.
struct ReportDescriptorSummary
{
    // One entry per top-level collection, in order; reports outside any
    // collection count as a collection of their own. Never empty.
    std::vector<CollectionReports> collections;
    bool usesReportIds = false; // hidraw then passes the id through in byte 0
};

// Walks the descriptor's items. Never reads past its end, whatever its bytes:
// an item cut short by the end ends the walk, and long items are skipped.
ReportDescriptorSummary ParseReportDescriptor(std::span<const uint8_t> descriptor);
