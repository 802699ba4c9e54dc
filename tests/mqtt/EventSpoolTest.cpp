// The event spool on the real file system: what survives a reopen (a restart
// of the daemon, or a power cut), what a torn write leaves, and the bound.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt/ConfigError.h"
#include "mqtt/EventSpool.h"
#include "tests/mqtt/TestFolder.h"

namespace
{
using nlohmann::json;

json Event(int n)
{
    return {{"event", "mode"}, {"n", n}};
}

// The waiting events' "n", oldest first, as a reopened spool has them; each
// taken off as the broker would acknowledge it.
std::vector<int> Drain(EventSpool& spool)
{
    std::vector<int> found;
    while (const std::optional<SpooledEvent> head = spool.Head())
    {
        const json event = json::parse(head->payload);
        EXPECT_EQ(event.at("seq").get<uint64_t>(), head->seq);
        found.push_back(event.at("n").get<int>());
        spool.Acknowledge(head->seq);
    }
    return found;
}

std::string ReadText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct EventSpoolTest : testing::Test
{
    TestFolder folder;
    const std::string path = folder.File("events.spool");
};
} // namespace

TEST_F(EventSpoolTest, EventsWaitUntilAcknowledgedAcrossReopens)
{
    {
        EventSpool spool(path, 100);
        for (int n = 1; n <= 4; ++n)
            spool.Raise(Event(n));
        const auto head = spool.Head();
        ASSERT_TRUE(head);
        EXPECT_EQ(head->seq, 1u);
        spool.Acknowledge(1);
        spool.Acknowledge(1); // an acknowledgement that comes twice removes nothing more
        EXPECT_EQ(spool.Waiting(), 3u);
    }
    {
        // A restart: the three not acknowledged, in order, and the numbers go on.
        EventSpool spool(path, 100);
        ASSERT_TRUE(spool.Head());
        EXPECT_EQ(spool.Head()->seq, 2u);
        spool.Raise(Event(5));
        EXPECT_EQ(json::parse(spool.Head()->payload).at("n"), 2);
        EXPECT_EQ(Drain(spool), (std::vector<int>{2, 3, 4, 5}));
    }
    {
        // Everything delivered: nothing waits, and the numbers still go on
        // although the file was rewritten with no event in it.
        EventSpool spool(path, 100);
        EXPECT_EQ(spool.Waiting(), 0u);
        spool.Raise(Event(6));
        EXPECT_EQ(spool.Head()->seq, 6u);
    }
}

// Removals pile up as records of their own, whether the broker acknowledged
// the events or a full spool dropped them; the file is rewritten along the way.
TEST_F(EventSpoolTest, RemovalsKeepTheFileSmall)
{
    constexpr size_t CompactAfter = 8;
    for (const bool acknowledged : {true, false})
    {
        SCOPED_TRACE(acknowledged ? "acknowledged" : "dropped");
        std::filesystem::remove(path);
        {
            EventSpool spool(path, 2, CompactAfter);
            for (int n = 1; n <= 40; ++n)
            {
                spool.Raise(Event(n));
                if (acknowledged)
                    spool.Acknowledge(spool.Head()->seq);
            }
            // The records of a few events at most, not of forty.
            EXPECT_LT(ReadText(path).size(), 2 * CompactAfter * 100);
        }
        EventSpool reopened(path, 2);
        const std::vector<int> waiting = acknowledged ? std::vector<int>{} : std::vector<int>{39, 40};
        EXPECT_EQ(Drain(reopened), waiting);
        reopened.Raise(Event(41));
        EXPECT_EQ(reopened.Head()->seq, 41u);
    }
}

TEST_F(EventSpoolTest, ATornOrDamagedRecordIsIgnored)
{
    {
        EventSpool spool(path, 100);
        spool.Raise(Event(1));
        spool.Raise(Event(2));
    }
    const std::string whole = ReadText(path);
    const size_t secondLine = whole.find('\n') + 1;
    const struct
    {
        const char* name;
        std::string content;
        std::vector<int> waiting;
    } cases[] = {
        // The power went while the third event was being written.
        {"torn last record", whole + whole.substr(secondLine, 20), {1, 2}},
        {"torn last record of zeros", whole + std::string(30, '\0'), {1, 2}},
        // A flipped byte inside the first record: its checksum no longer matches.
        {"damaged record", std::string(whole).replace(20, 1, "X"), {2}},
        {"a line that is no record", "nonsense\n" + whole, {1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        {
            EventSpool spool(path, 100);
            // Raised after the damage, it must still be read back whole.
            spool.Raise(Event(3));
        }
        EventSpool reopened(path, 100);
        std::vector<int> expected = c.waiting;
        expected.push_back(3);
        EXPECT_EQ(Drain(reopened), expected);
    }
}

TEST_F(EventSpoolTest, AFullSpoolDropsTheOldestAndSaysHowMany)
{
    {
        EventSpool spool(path, 3);
        for (int n = 1; n <= 5; ++n)
            spool.Raise(Event(n));
        EXPECT_EQ(spool.Waiting(), 3u);
    }
    EventSpool spool(path, 3);
    std::vector<json> events;
    while (const auto head = spool.Head())
    {
        events.push_back(json::parse(head->payload));
        spool.Acknowledge(head->seq);
    }
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].at("seq"), 3);
    EXPECT_FALSE(events[0].contains("dropped"));
    EXPECT_EQ(events[1].at("dropped"), 1);
    EXPECT_EQ(events[2].at("dropped"), 2);

    // Room again: the run of drops is over.
    spool.Raise(Event(6));
    EXPECT_FALSE(json::parse(spool.Head()->payload).contains("dropped"));
}

TEST_F(EventSpoolTest, ALowerLimitAtStartKeepsTheNewest)
{
    {
        EventSpool spool(path, 10);
        for (int n = 1; n <= 5; ++n)
            spool.Raise(Event(n));
    }
    EventSpool spool(path, 2);
    EXPECT_EQ(Drain(spool), (std::vector<int>{4, 5}));
}

TEST_F(EventSpoolTest, AStringThatIsNotUtf8IsKeptWithAReplacementCharacter)
{
    EventSpool spool(path, 10);
    EXPECT_NO_THROW(spool.Raise({{"event", "device"}, {"product", "Caf\xE9"}}));
    ASSERT_TRUE(spool.Head());
    EXPECT_EQ(json::parse(spool.Head()->payload).at("product"), "Caf\uFFFD");
}

TEST_F(EventSpoolTest, AFolderThatCannotBeWrittenIsAConfigurationError)
{
    for (const std::string& bad : {folder.File("missing/events.spool"), folder.File("")})
    {
        SCOPED_TRACE(bad);
        try
        {
            EventSpool spool(bad, 10);
            ADD_FAILURE() << "accepted";
        }
        catch (const ConfigError& error)
        {
            EXPECT_NE(std::string(error.what()).find("spool_file"), std::string::npos) << error.what();
        }
    }
}
