#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "device/QuorrelProtocol.h"
#include "model/MemoryRequests.h"
#include "support/Clock.h"
#include "support/HArray.h"
#include "transfer/ConnectionSource.h"

#include <array>
#include <functional>
#include <memory>

// Moving one 64-byte block of device memory (the parameter block or a block
// of four script steps) through the connection.

using MemoryBlock = std::array<uint8_t, MemoryEraseSize>;

// How one request went, and why it failed; true only when it was done.
struct RequestOutcome
{
    enum class Result
    {
        Done,
        NotSent,    // no connection, or the device did not take the request
        NoAnswer,   // a memory request, not answered within the reply wait
        DeviceGone, // found gone on the way
    };
    Result result = Result::NotSent;
    explicit operator bool() const { return result == Result::Done; }
};

// Sends one request through the connection of the moment.
RequestOutcome SendRequest(ConnectionSource& source, const DeviceCommand& command);

// Sends the four reads of the block (+0, +16, +32, +48). The answers are
// left in the report queue for whoever drains it. False when a read could
// not be sent (or no connection was there for it); every read is attempted.
bool SendBlockReads(ConnectionSource& source, uint32_t blockAddress);

// Deletes every memory-read reply queued so far (another program's answers,
// where this one has just taken the memory lock); other reports stay queued
// in their order.
void DropMemoryAnswers(ConnectionSource& source);

// Takes the first report that `isAnswer` accepts out of the report queue.
// Where the source keeps other reports, only one queued after the last command
// was written can be the answer, and every other report stays queued in its
// order; elsewhere every other report on the way is deleted. Waits for each
// next report as the reader delivers it, 15 s at most in all; null when none
// came, or when the connection went away.
std::unique_ptr<HArray> TakeReport(ConnectionSource& source, Clock& clock,
                                   const std::function<bool(const HArray&)>& isAnswer);

// Takes the answer to a memory request out of the report queue, as
// TakeReport does. With an address, only a memory-read reply
// for that address with a count of 16 is an answer (the reply to a read or
// the echo of a write); without one, any memory-read reply is (the answer to
// an erase). Waits as TakeReport does.
std::unique_ptr<HArray> TakeMemoryAnswer(ConnectionSource& source, Clock& clock, std::optional<uint32_t> address);

// Reads the block and waits for its four answers (the command-line tool's
// way; the window's panels take theirs from the dispatcher instead).
std::optional<MemoryBlock> ReadBlock(ConnectionSource& source, Clock& clock, uint32_t blockAddress);

// Erases the block and writes it, and checks each write's echo against the
// 16 bytes written: every program that has the device open receives every
// report, so only the echo shows what this device stored. True only when
// every echo matched. An echo that differs does not stop the writes after
// it, so that the erased block is not left blank where it need not be; a
// write that cannot be sent or gets no echo does. Each echo that matched is
// handed to onEcho (the window's script panel keeps its copy by them).
bool WriteBlock(ConnectionSource& source, Clock& clock, uint32_t blockAddress,
                std::span<const uint8_t, MemoryEraseSize> block,
                const std::function<void(uint32_t address, const HArray& echo)>& onEcho = nullptr);
