#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mqtt/EventSink.h"

// One event waiting for the broker: its sequence number and its payload.
struct SpooledEvent
{
    uint64_t seq = 0;
    std::string payload;
};

// The events on their way to the broker, kept in a file so that a lost
// broker or a power cut (the vehicle cuts the computer's power by design)
// loses none. Raise gives the event the next sequence number ("seq", counted
// on across restarts) and returns only once its record is on the disk
// (fdatasync). The connection publishes the oldest (Head) and removes it
// when the broker has acknowledged it (Acknowledge); a removal is a record of
// its own, and once enough of them pile up the file is rewritten, atomically,
// with the waiting events only.
//
// The file is lines of records, each "<crc32 in hex> <kind> <body>\n":
//   E <event JSON>   an event (its "seq" inside)
//   A <seq>          every event up to seq is delivered or dropped
//   N <seq>          the next event gets at least seq (the first line of a rewritten file)
// A record whose checksum does not match, or a last line without its line
// end (a power cut in the middle of a write), is ignored when the file is
// read; an unfinished last line is cut off so that new records start clean.
//
// Bounded: at most `limit` events wait. Full, the oldest waiting event is
// dropped to make room (told in the log once per run of drops), and the
// event that took its place carries "dropped": how many were dropped so far
// in this run; the gap in "seq" shows the consumer which ones.
//
// A power cut between the broker's acknowledgement and the removal's record
// sends that event again after the restart: a consumer drops an event whose
// "seq" it has already seen.
//
// Safe to use from several threads (the device side raises, the
// connection's thread takes and acknowledges).
class EventSpool : public EventSink
{
public:
    // Reads the file (creating it, and syncing its folder, when it does not
    // exist). A ConfigError when the file cannot be created, read or written.
    // compactAfter: how many removal records pile up before the file is
    // rewritten with the waiting events only.
    static constexpr size_t CompactAfterRemovals = 256;
    EventSpool(const std::string& path, size_t limit, size_t compactAfter = CompactAfterRemovals);
    ~EventSpool() override;
    EventSpool(const EventSpool&) = delete;
    EventSpool& operator=(const EventSpool&) = delete;

    // Adds "seq" (and "dropped" when the spool was full) to the event and
    // appends it. Should the disk refuse the record, the event still waits in
    // memory (told in the log): it is then lost only to a power cut.
    void Raise(const nlohmann::json& event) override;

    // The oldest waiting event; nullopt when none waits.
    std::optional<SpooledEvent> Head() const;
    // The broker has the event seq: it and every older one are removed.
    void Acknowledge(uint64_t seq);
    size_t Waiting() const;

    // Called after every Raise (outside the spool's lock), so that the
    // connection can publish the new head when it was idle.
    void OnRaised(std::function<void()> listener);

private:
    void Load();
    void OpenForAppend();
    void Append(char kind, const std::string& body);
    void RemoveUpTo(uint64_t seq); // with m_mutex held
    void Compact();                // with m_mutex held

    const std::string m_path;
    const size_t m_limit;
    const size_t m_compactAfter;
    mutable std::mutex m_mutex;
    std::deque<SpooledEvent> m_waiting;
    uint64_t m_nextSeq = 1;
    size_t m_removalRecords = 0; // "A" records since the file was last rewritten
    size_t m_dropped = 0;        // in the present run of drops
    int m_fd = -1;
    bool m_diskFailed = false; // told once, until a record goes out again
    std::function<void()> m_listener;
};
