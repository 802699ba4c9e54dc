#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/HArray.h"

// Every field of the device's status, described once: where it lies in the
// status report, how it is read, how the window labels it, and the names
// and unit it goes out under. The status panel, quorrelctl's status (text,
// JSON and CSV) and the decoded StatusView all read their fields from this
// table, in its order; anything else that publishes the status can do the
// same without the window or the command line.

// What a field's value is, and so what its number means.
enum class StatusFieldKind
{
    Volts,    // text with two decimals; number: the volts the text shows
    Duration, // text "hh:mm:ss", or "Never"; number: seconds (none for Never)
    Flags,    // text of eight binary digits, bit 7 first; number: the byte
    Number,   // a whole number (text zero-padded where the window pads it); number: its value
    OnOff,    // text "on" or "off"; number: 1 or 0
    Text,     // text only
};

// The status report's bytes a field is read from, as a set; byte 0 is the
// report's type. Empty for a field that does not come from the status report.
class ReportBytes
{
public:
    constexpr ReportBytes() = default;
    constexpr ReportBytes(std::initializer_list<int> bytes)
    {
        for (int byte : bytes)
            m_bits |= 1u << byte;
    }

    constexpr bool Has(int byte) const { return byte >= 0 && byte < 32 && ((m_bits >> byte) & 1u) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }
    // Whether any byte is in both.
    constexpr bool Shares(ReportBytes other) const { return (m_bits & other.m_bits) != 0; }
    // These bytes and other's together.
    constexpr ReportBytes With(ReportBytes other) const
    {
        ReportBytes both;
        both.m_bits = m_bits | other.m_bits;
        return both;
    }

    // The bytes (of those a field can be read from) that differ between two
    // reports of one length; every byte when their lengths differ.
    static ReportBytes Differing(const HArray& before, const HArray& now);

private:
    uint32_t m_bits = 0;
};

// What the fields are read from: one status report and, where the firmware
// answers that query, the regulator steps (asked for separately).
struct StatusReading
{
    HArray report;                     // the whole status report, byte 0 its type
    std::optional<int> regulatorSteps; // nullopt: not asked for, not answered, or undefined

    uint8_t Byte(int at) const { return report.At(at); }
    // The big-endian word in bytes at and at + 1.
    uint16_t Word(int at) const { return static_cast<uint16_t>(report.At(at) << 8 | report.At(at + 1)); }
};

// A field's value: the text the window and quorrelctl show, and the number
// it stands for where it is one (see StatusFieldKind).
struct StatusValue
{
    std::string text;
    std::optional<double> number;
};

struct StatusField
{
    const char* key;       // the JSON document's key; also the field's name wherever the status is published
    const char* csvColumn; // the column's name in the CSV header
    // The window's words for the field, exactly as its template shows them: the
    // static text on the row of the field's box, or the caption of the button
    // that shows it. "" for a field the window shows nowhere under a label.
    const char* label;
    StatusFieldKind kind;
    const char* unit; // the number's unit ("V", "s"); "" where it has none
    ReportBytes bytes;
    StatusValue (*read)(const StatusReading& reading);

    bool FromStatusReport() const { return !bytes.Empty(); }
};

// The fields in the order quorrelctl lists them.
std::span<const StatusField> StatusFieldTable();

// The field with this key, or with this label; nullptr when there is none
// (an empty label names no field).
const StatusField* FindStatusField(std::string_view key);
const StatusField* FindStatusFieldByLabel(std::string_view label);

// The value of the field with this key; the key must be one of the table's
// (std::invalid_argument otherwise).
StatusValue ReadStatusField(std::string_view key, const StatusReading& reading);
