/*
 * Keeps events in a queue in memory and mirrors it in an append-only file of checksummed lines, so
 * that undelivered events survive a restart. Raise numbers an event, queues it and appends it;
 * Head shows the oldest, and Acknowledge removes it and appends a removal record instead of
 * editing the file. Load replays those records at construction, and Compact replaces the file with
 * just the waiting events once enough removals have gathered. One mutex guards the queue, the
 * counters and the file descriptor once the spool is in use. When the disk fails, the queue in
 * memory carries on alone.
 */
#include "mqtt/EventSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "mqtt/ConfigError.h"
#include "mqtt/DaemonLog.h"
#include "support/ReplacementFile.h"

namespace
{
constexpr char EventRecord = 'E';
constexpr char RemovalRecord = 'A';
constexpr char NextSeqRecord = 'N';

// CRC-32 (the polynomial of zip and PNG), enough to tell a record the power
// cut tore from one that was written whole.
uint32_t Crc32(std::string_view bytes)
{
    // Built once, on the first call: each entry is the remainder of one byte value after eight
    // single-bit steps.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A line is eight hex digits, a space, the kind, a space and the body. The checksum covers the
// kind and body but not itself. The body must hold no line end, since Load splits the file at
// them.
std::string Record(char kind, const std::string& body)
{
    const std::string content = std::string(1, kind) + " " + body;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(content));
    return std::string(crc) + " " + content + "\n";
}

// The kind and body of a whole line (without its line end) whose checksum
// matches; nullopt for anything else.
std::optional<std::pair<char, std::string_view>> ReadRecord(std::string_view line)
{
    // Twelve is the shortest whole record: eight digits, two spaces, the kind and one character of
    // body, as in a removal of event 5.
    if (line.size() < 12 || line[8] != ' ' || line[10] != ' ')
        return std::nullopt;
    uint32_t crc = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + 8, crc, 16);
    if (parsed.ec != std::errc() || parsed.ptr != line.data() + 8 || Crc32(line.substr(9)) != crc)
        return std::nullopt;
    return std::pair{line[9], line.substr(11)};
}

// The whole text must be one decimal number that fits 64 bits; an empty text, a sign, trailing
// characters or an overflow give nullopt.
std::optional<uint64_t> ReadSeq(std::string_view text)
{
    uint64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool WriteAll(int fd, const std::string& bytes)
{
    // write may take only part of the bytes, or be interrupted by a signal before it takes any, so
    // it is repeated from where it stopped.
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

std::string Failure(const std::string& path, const std::string& what)
{
    // Reads errno, so it has to be called before close or any other call that could change it.
    return "spool_file: " + what + " " + path + ": " + std::strerror(errno);
}
} // namespace

// The limit is at least 1 because Raise takes the front of the queue when it is full; with a limit
// of 0 it would do so on an empty one.
EventSpool::EventSpool(const std::string& path, size_t limit, size_t compactAfter)
    : m_path(path), m_limit(limit == 0 ? 1 : limit), m_compactAfter(compactAfter)
{
    Load();
}

EventSpool::~EventSpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void EventSpool::Load()
{
    // Opened for writing too, since an unfinished last record is cut off through this descriptor.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        throw ConfigError(Failure(m_path, "cannot open"));
    if (fd < 0)
    {
        OpenForAppend(); // creates it, and syncs the folder
        return;
    }
    std::string content;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const std::string failure = Failure(m_path, "cannot read");
            ::close(fd);
            throw ConfigError(failure);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }

    // Replays the records in file order. Events 1 and 2, a removal up to 1, then event 3 leave 2
    // and 3 waiting, and the next number is 4. After the loop, start is the offset just past the
    // last line end, which is where an unfinished record would begin.
    size_t skipped = 0;
    size_t removals = 0;
    uint64_t removedUpTo = 0;
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
    {
        const auto record = ReadRecord(std::string_view(content).substr(start, end - start));
        std::optional<uint64_t> seq;
        if (record && record->first == EventRecord)
        {
            const nlohmann::json event = nlohmann::json::parse(record->second, nullptr, false);
            if (event.is_object() && event.contains("seq") && event["seq"].is_number_unsigned())
                seq = event["seq"].get<uint64_t>();
            // The queue must stay in rising order, since removal stops at the first higher number.
            // An event already removed or out of order is left out, yet its number still counts
            // towards m_nextSeq and it is not reported as damaged.
            if (seq && *seq > removedUpTo && (m_waiting.empty() || *seq > m_waiting.back().seq))
                m_waiting.push_back({*seq, std::string(record->second)});
        }
        else if (record && (record->first == RemovalRecord || record->first == NextSeqRecord))
        {
            seq = ReadSeq(record->second);
            if (seq && record->first == RemovalRecord)
            {
                ++removals;
                removedUpTo = std::max(removedUpTo, *seq);
                while (!m_waiting.empty() && m_waiting.front().seq <= *seq)
                    m_waiting.pop_front();
            }
        }
        if (!seq)
        {
            ++skipped;
            continue;
        }
        // The next number follows every one the file has seen, delivered or not.
        m_nextSeq = std::max(m_nextSeq, record->first == NextSeqRecord ? *seq : *seq + 1);
    }
    // A last line without its line end was being written when the power went.
    const bool torn = start < content.size();
    if (torn && (::ftruncate(fd, static_cast<off_t>(start)) != 0 || ::fdatasync(fd) != 0))
    {
        const std::string failure = Failure(m_path, "cannot cut the unfinished last record off");
        ::close(fd);
        throw ConfigError(failure);
    }
    ::close(fd);
    if (torn)
        LogLine("The event spool " + m_path +
                " ended in an unfinished record (a power cut while it was written): ignored");
    if (skipped > 0)
        LogLine("The event spool " + m_path + " held " + std::to_string(skipped) + " damaged records: ignored");

    // A lower limit than the spool was filled with keeps the newest.
    const std::lock_guard lock(m_mutex);
    if (m_waiting.size() > m_limit)
    {
        const size_t dropped = m_waiting.size() - m_limit;
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(dropped));
        LogLine("The event spool holds more events than spool_limit: dropped the oldest " + std::to_string(dropped));
        // The dropped events have no removal record in the file; counting one here makes Compact
        // run and leave them out.
        ++removals;
    }
    if (removals > 0 || skipped > 0)
        Compact();
    if (m_fd < 0)
        OpenForAppend();
    if (!m_waiting.empty())
        LogLine("The event spool holds " + std::to_string(m_waiting.size()) + " events not yet delivered");
}

void EventSpool::OpenForAppend()
{
    // Asked before the open, which creates the file and would make the answer always yes.
    const bool existed = std::filesystem::exists(m_path);
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw ConfigError(Failure(m_path, "cannot write"));
    if (existed)
        return;
    // A new file's name is in its folder only once the folder is synced.
    const std::string folder = std::filesystem::absolute(m_path).parent_path().string();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folderFd >= 0 && ::fsync(folderFd) == 0;
    const std::string failure = synced ? "" : Failure(folder, "cannot sync the folder");
    if (folderFd >= 0)
        ::close(folderFd);
    if (!synced)
        throw ConfigError(failure);
}

void EventSpool::Raise(const nlohmann::json& event)
{
    {
        const std::lock_guard lock(m_mutex);
        nlohmann::json numbered = event;
        // Numbered under the lock that also covers the queueing, so that numbers rise from front
        // to back even when several threads raise events.
        numbered["seq"] = m_nextSeq++;
        if (m_waiting.size() >= m_limit)
        {
            if (m_dropped == 0)
                LogLine("The event spool is full (" + std::to_string(m_limit) +
                        " events): the oldest are dropped to make room");
            // With a limit of 3 and events 4, 5 and 6 waiting, raising 7 removes 4 and sends 7 out
            // with "dropped" at 1. The count grows with each further drop until an event finds
            // room again.
            const uint64_t oldest = m_waiting.front().seq;
            RemoveUpTo(oldest);
            ++m_dropped;
            numbered["dropped"] = m_dropped;
        }
        else if (m_dropped > 0)
        {
            LogLine("The event spool has room again after dropping " + std::to_string(m_dropped) + " events");
            m_dropped = 0;
        }
        const uint64_t seq = numbered["seq"].get<uint64_t>();
        // The device's strings come as the bus gives them, not always UTF-8:
        // a byte that is none is replaced rather than the event lost.
        m_waiting.push_back({seq, numbered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
        Append(EventRecord, m_waiting.back().payload);
        // A spool that stays full drops as it goes: rewritten now and then too.
        if (m_removalRecords >= m_compactAfter)
            Compact();
    }
    // Called after the lock is released, because a listener that went on to call Head or
    // Acknowledge would need the same lock.
    std::function<void()> listener;
    {
        const std::lock_guard lock(m_mutex);
        listener = m_listener;
    }
    if (listener)
        listener();
}

// Returns a copy, which stays valid if the event is dropped meanwhile. The event remains in the
// queue until Acknowledge.
std::optional<SpooledEvent> EventSpool::Head() const
{
    const std::lock_guard lock(m_mutex);
    if (m_waiting.empty())
        return std::nullopt;
    return m_waiting.front();
}

void EventSpool::Acknowledge(uint64_t seq)
{
    const std::lock_guard lock(m_mutex);
    // If 4 was dropped while it was being sent and 5 is now the oldest, an acknowledgement of 4
    // must change nothing.
    if (m_waiting.empty() || m_waiting.front().seq > seq)
        return; // dropped while the broker had it
    RemoveUpTo(seq);
    // Rewritten now and then, so that the file never grows without end.
    if (m_removalRecords >= m_compactAfter)
        Compact();
}

size_t EventSpool::Waiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

void EventSpool::OnRaised(std::function<void()> listener)
{
    const std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

// Needs the lock held. One record covers every event up to seq. It is counted even when there is
// no file to append to, so that Compact still comes round and tries to open one again.
void EventSpool::RemoveUpTo(uint64_t seq)
{
    while (!m_waiting.empty() && m_waiting.front().seq <= seq)
        m_waiting.pop_front();
    Append(RemovalRecord, std::to_string(seq));
    ++m_removalRecords;
}

void EventSpool::Append(char kind, const std::string& body)
{
    if (m_fd < 0)
        return; // told when the file was lost
    // A record the disk took only in part is cut off again, so that the next
    // one starts on a line of its own.
    struct stat before
    {
    };
    const bool sized = ::fstat(m_fd, &before) == 0;
    // Synced record by record, so that an event is on the disk before Raise tells its listener.
    if (WriteAll(m_fd, Record(kind, body)) && ::fdatasync(m_fd) == 0)
    {
        if (m_diskFailed)
            LogLine("The event spool " + m_path + " is written again");
        m_diskFailed = false;
        return;
    }
    // Put together before the truncation below, which could change errno. It is logged only on the
    // first failure in a row.
    const std::string failure = "Cannot write the event spool " + m_path + ": " + std::strerror(errno) +
                                "; the events wait in memory until the broker has them";
    if (sized)
        (void)::ftruncate(m_fd, before.st_size);
    if (!m_diskFailed)
        LogLine(failure);
    m_diskFailed = true;
}

// Needs the lock held. Writes the queue as it is in memory, which also brings back events whose
// own append had failed.
void EventSpool::Compact()
{
    ReplacementFile file(m_path);
    // Keeps the numbering when no event waits: with 7 delivered and the queue empty, this record
    // alone makes Load go on at 8.
    bool written = file.Write(Record(NextSeqRecord, std::to_string(m_nextSeq)));
    for (const SpooledEvent& event : m_waiting)
        written = written && file.Write(Record(EventRecord, event.payload));
    if (!written || !file.Commit())
    {
        // The old file stays, and stays right: it is only longer.
        LogLine("Cannot rewrite the event spool: " + file.Problem());
        // m_removalRecords keeps its count, so the next Raise tries again.
        return;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    // Opened again by its path, so that later records go to the new file.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        LogLine("Cannot write the event spool " + m_path + ": " + std::strerror(errno) +
                "; the events wait in memory until the broker has them");
    m_removalRecords = 0;
}
