// A lasting problem in the daemon's log: once, not at every try.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mqtt/ProblemLog.h"

TEST(ProblemLog, AProblemIsToldAgainOnlyWhenItChangesOrCameBackAfterItWent)
{
    const struct
    {
        const char* name;
        std::vector<std::string> told; // "" stands for the problem going
        // For "busy", "", "busy", "busy" two lines are expected: the first, and the third entry
        // because the problem had gone in between; the fourth repeats the third and adds nothing.
        std::string log;
    } cases[] = {
        {"the same at every try", {"busy", "busy", "busy"}, "quorrel-mqtt: busy\n"},
        {"a change, and back",
         {"busy", "gone", "gone", "busy"},
         "quorrel-mqtt: busy\nquorrel-mqtt: gone\nquorrel-mqtt: busy\n"},
        {"gone, then the same again", {"busy", "", "busy", "busy"}, "quorrel-mqtt: busy\nquorrel-mqtt: busy\n"},
        {"gone before any", {"", "busy"}, "quorrel-mqtt: busy\n"},
    };
    for (const auto& c : cases)
    {
        // A new log for each case, so that no problem remembered from the case before can silence
        // its first line.
        ProblemLog problems;
        testing::internal::CaptureStderr();
        for (const std::string& problem : c.told)
        {
            if (problem.empty())
                problems.Gone();
            else
                problems.Tell(problem);
        }
        // Compares the whole output, so a line too many fails as surely as a missing one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.name;
    }
}
