#include "Kit/DelayPlan.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace VL::Kit
{
namespace
{

std::vector<uint32_t> Delays(const std::vector<DelayDependency>& inPlan)
{
    std::vector<uint32_t> delays;
    for (const DelayDependency& entry : inPlan)
    {
        delays.push_back(entry.mDelay);
    }
    return delays;
}

TEST(DelayPlanTest, TracksMeetTheMasterAligned)
{
    // 0: limiter of 240 frames; 1: no effects; 2: the master.
    const DelayPlan plan({{240, 2, {}}, {0, 2, {}}, {0, std::nullopt, {}}});
    EXPECT_EQ(Delays(plan.GetDependencies()[0]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Delays(plan.GetDependencies()[1]), (std::vector<uint32_t>{240}));
    EXPECT_EQ(Delays(plan.GetDependencies()[2]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(plan.GetTotalLatency(), 240u);
    // The route is named in the first two fields.
    EXPECT_EQ(plan.GetDependencies()[1][0].mFrom, 1u);
    EXPECT_EQ(plan.GetDependencies()[1][0].mTo, 2u);
}

TEST(DelayPlanTest, SendsAndBusesChainTheirLatencies)
{
    // 0: clip track, 100 frames, sends to bus 3, output to master.
    // 1: clip track, 0 frames, sends to bus 3 and to bus 4, output to bus 4.
    // 2: clip track, 30 frames, output to bus 4.
    // 3: bus, 50 frames, output to master.  4: bus, 0, output to master.
    // 5: master with 10 frames of its own.
    const DelayPlan plan(
        {{100, 5, {3}}, {0, 4, {3, 4}}, {30, 4, {}}, {50, 5, {}}, {0, 5, {}}, {10, std::nullopt, {}}});
    // Bus 3 hears 0 and 1 at 100; bus 4 hears 1 and 2 at 30; master hears
    // 0 at 100, bus 3 at 150, bus 4 at 30: all meet at 150.
    EXPECT_EQ(Delays(plan.GetDependencies()[0]), (std::vector<uint32_t>{0, 50}));
    EXPECT_EQ(Delays(plan.GetDependencies()[1]), (std::vector<uint32_t>{100, 30, 30}));
    EXPECT_EQ(Delays(plan.GetDependencies()[2]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Delays(plan.GetDependencies()[3]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Delays(plan.GetDependencies()[4]), (std::vector<uint32_t>{120}));
    EXPECT_EQ(plan.GetOutputLatency(3), 150u);
    EXPECT_EQ(plan.GetTotalLatency(), 160u);
}

TEST(DelayPlanTest, RoutesMustLeadForward)
{
    EXPECT_THROW(DelayPlan({{0, 0, {}}}), std::invalid_argument);
    EXPECT_THROW(DelayPlan({{0, 1, {}}, {0, std::nullopt, {0}}}), std::invalid_argument);
    EXPECT_THROW(DelayPlan({{0, 5, {}}, {0, std::nullopt, {}}}), std::invalid_argument);
}

// In a session of many tracks the error must say which route to mend.
TEST(DelayPlanTest, ARefusedRouteIsNamed)
{
    struct Case
    {
        std::vector<DelayPlan::Track> mTracks;
        const char* mError;
    };
    const Case cases[] = {
        {{{0, 0, {}}},
         "Vorel: DelayPlan: track 0's output goes to track 0; a route must lead to a later track "
         "(of 1)"},
        {{{0, 1, {}}, {0, std::nullopt, {0}}},
         "Vorel: DelayPlan: track 1's send 0 goes to track 0; a route must lead to a later track (of 2)"},
        {{{0, 5, {}}, {0, std::nullopt, {}}},
         "Vorel: DelayPlan: track 0's output goes to track 5; a route must lead to a later track (of 2)"}};
    for (const Case& c : cases)
    {
        try
        {
            DelayPlan plan(c.mTracks);
            ADD_FAILURE() << "taken: " << c.mError;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), c.mError);
        }
    }
}

} // namespace
} // namespace VL::Kit
