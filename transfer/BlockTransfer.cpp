#include "transfer/BlockTransfer.h"

#include <vector>

#include "device/HIDQuorrel.h"
#include "model/ReplyLayout.h"

namespace
{
// A device flooding the queue with reports that are not the answer must not
// keep the search going for ever.
constexpr int MaxDiscardedReports = 3000;

bool IsAnswer(const HArray& report, std::optional<uint32_t> address)
{
    if (!IsReportOfType(report, ReportMemoryRead))
        return false;
    if (!address)
        return true;
    return MemoryReplyAddress(report) == *address && MemoryReplyCount(report) == MemoryChunkSize;
}
} // namespace

RequestOutcome SendRequest(ConnectionSource& source, const DeviceCommand& command)
{
    using Result = RequestOutcome::Result;
    HIDQuorrel* connection = source.Connection();
    if (!connection)
        return {Result::NotSent};
    switch (connection->Send(command.code, command.args, command.data))
    {
    case HIDQuorrel::SendResult::Done:
        return {Result::Done};
    case HIDQuorrel::SendResult::NotWritten:
        return {Result::NotSent};
    case HIDQuorrel::SendResult::NoAnswer:
        return {Result::NoAnswer};
    case HIDQuorrel::SendResult::DeviceGone:
        break;
    }
    return {Result::DeviceGone};
}

bool SendBlockReads(ConnectionSource& source, uint32_t blockAddress)
{
    bool ok = true;
    for (const DeviceCommand& read : BlockReadCommands(blockAddress))
        ok = static_cast<bool>(SendRequest(source, read)) && ok;
    return ok;
}

void DropMemoryAnswers(ConnectionSource& source)
{
    HIDQuorrel* connection = source.Connection();
    if (!connection)
        return;
    const auto isMemoryAnswer = [](const HArray& report) { return IsAnswer(report, std::nullopt); };
    int passedOver = 0;
    while (std::unique_ptr<HArray> answer{connection->TakeFirstReport(0, isMemoryAnswer, passedOver)})
    {
    }
}

namespace
{
constexpr uint64_t AnswerBoundMs = uint64_t{HIDQuorrel::MaxReplyPolls} * HIDQuorrel::ReplyPollMs;

// The command-line tool's search: whatever is not the answer is of no use to
// anyone and goes.
std::unique_ptr<HArray> TakeDroppingOthers(ConnectionSource& source, Clock& clock,
                                           const std::function<bool(const HArray&)>& isAnswer)
{
    const uint64_t deadline = clock.NowMs() + AnswerBoundMs;
    int discarded = 0;
    while (discarded < MaxDiscardedReports)
    {
        HIDQuorrel* connection = source.Connection();
        if (!connection)
            return nullptr;
        std::unique_ptr<HArray> report(connection->PopReport());
        if (report)
        {
            if (isAnswer(*report))
                return report;
            ++discarded;
            continue;
        }
        if (connection->DeviceGone())
            return nullptr; // nothing more will come
        const uint64_t now = clock.NowMs();
        if (now >= deadline)
            return nullptr;
        // Until the reader queues the next report; the connection is asked for
        // anew afterwards, since it may have been torn down meanwhile.
        connection->WaitForQueuedReport(clock, static_cast<uint32_t>(deadline - now));
    }
    return nullptr;
}

// The window's search: the queue is also its dispatcher's, which may still be
// owed the replies to a panel's reads, status reports and the disconnect
// report. Those stay where they are; and since a panel's earlier read of the
// same address would look just like this request's answer, only a report
// queued after the request went out is considered.
std::unique_ptr<HArray> TakeLeavingOthers(ConnectionSource& source, Clock& clock,
                                          const std::function<bool(const HArray&)>& isAnswer)
{
    const uint64_t deadline = clock.NowMs() + AnswerBoundMs;
    HIDQuorrel* connection = source.Connection();
    if (!connection)
        return nullptr;
    const uint64_t since = connection->DeliveriesAtLastCommand();
    for (;;)
    {
        connection = source.Connection();
        if (!connection)
            return nullptr;
        const uint64_t seen = connection->Deliveries();
        int passedOver = 0;
        if (HArray* answer = connection->TakeFirstReport(since, isAnswer, passedOver))
            return std::unique_ptr<HArray>(answer);
        if (passedOver >= MaxDiscardedReports || connection->DeviceGone())
            return nullptr;
        const uint64_t now = clock.NowMs();
        if (now >= deadline)
            return nullptr;
        connection->WaitForDelivery(clock, seen, static_cast<uint32_t>(deadline - now));
    }
}
} // namespace

std::unique_ptr<HArray> TakeReport(ConnectionSource& source, Clock& clock,
                                   const std::function<bool(const HArray&)>& isAnswer)
{
    return source.KeepsOtherReports() ? TakeLeavingOthers(source, clock, isAnswer)
                                      : TakeDroppingOthers(source, clock, isAnswer);
}

std::unique_ptr<HArray> TakeMemoryAnswer(ConnectionSource& source, Clock& clock, std::optional<uint32_t> address)
{
    return TakeReport(source, clock, [address](const HArray& report) { return IsAnswer(report, address); });
}

std::optional<MemoryBlock> ReadBlock(ConnectionSource& source, Clock& clock, uint32_t blockAddress)
{
    MemoryBlock block{};
    for (uint32_t offset = 0; offset < MemoryEraseSize; offset += MemoryChunkSize)
    {
        if (!SendRequest(source, MemoryReadCommand(blockAddress + offset)))
            return std::nullopt;
        std::unique_ptr<HArray> answer = TakeMemoryAnswer(source, clock, blockAddress + offset);
        if (!answer)
            return std::nullopt;
        for (uint32_t i = 0; i < MemoryChunkSize; ++i)
            block[offset + i] = MemoryReplyByte(*answer, static_cast<int>(i));
    }
    return block;
}

bool WriteBlock(ConnectionSource& source, Clock& clock, uint32_t blockAddress,
                std::span<const uint8_t, MemoryEraseSize> block,
                const std::function<void(uint32_t address, const HArray& echo)>& onEcho)
{
    // The erase, then the four writes in ascending order.
    const std::vector<DeviceCommand> requests = BlockWriteCommands(blockAddress, block);
    if (!SendRequest(source, requests.front()))
        return false;
    TakeMemoryAnswer(source, clock, std::nullopt);
    bool allStored = true;
    for (size_t write = 1; write < requests.size(); ++write)
    {
        const uint32_t offset = static_cast<uint32_t>(write - 1) * MemoryChunkSize;
        std::span<const uint8_t, MemoryChunkSize> chunk = block.subspan(offset).first<MemoryChunkSize>();
        if (!SendRequest(source, requests[write]))
            return false;
        std::unique_ptr<HArray> echo = TakeMemoryAnswer(source, clock, blockAddress + offset);
        if (!echo)
            return false;
        bool stored = true;
        for (uint32_t i = 0; i < MemoryChunkSize; ++i)
            stored = stored && MemoryReplyByte(*echo, static_cast<int>(i)) == chunk[i];
        if (stored && onEcho)
            onEcho(blockAddress + offset, *echo);
        allStored = allStored && stored;
    }
    return allStored;
}
