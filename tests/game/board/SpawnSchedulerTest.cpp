/*
 * Checks that a spawn value splits into whole hundreds, due at each step, and a remainder that
 * decides by position whether one more is due.
 */
#include "game/board/SpawnScheduler.h"

#include <gtest/gtest.h>

#include <climits>

#include "engine/foundation/Random.h"

TEST(SpawnSchedulerTest, ValuesOverTenSteps)
{
    struct Case {
        int32_t value;
        int32_t percent;
        int32_t guaranteed;
    };
    const Case cases[] = {{250, 50, 2}, {0, 0, 0}, {-250, 0, 0}, {99, 99, 0}};
    for (const Case& c : cases) {
        KEngine::SRand(uint32_t(c.value + 1000));
        SpawnScheduler scheduler;
        scheduler.Init(c.value);
        EXPECT_EQ(scheduler.percent, c.percent);
        EXPECT_EQ(scheduler.guaranteed, c.guaranteed);
        EXPECT_NE(100 % scheduler.step, 0);
        EXPECT_EQ(scheduler.pending, 0);
        int32_t expected = 0;
        for (int step = 0; step < 10; ++step) {
            const int32_t before = scheduler.position;
            scheduler.Step();
            // From position 7 with step 3 the next is 150 % 100 = 50; for value 250 that is not
            // below 50, so 2 are due, while 49 would give 3.
            EXPECT_EQ(scheduler.position, (21 * before + scheduler.step) % 100);
            expected += c.guaranteed + (scheduler.position < c.percent ? 1 : 0);
            EXPECT_EQ(scheduler.pending, expected) << c.value << " step " << step;
        }
        scheduler.HandOut(expected);
        EXPECT_EQ(scheduler.pending, 0);
        EXPECT_EQ(scheduler.given, expected);
        scheduler.Rerandomise();
        EXPECT_EQ(scheduler.given, 0);
        EXPECT_EQ(scheduler.percent, c.percent);
    }
}

TEST(SpawnSchedulerTest, PendingNeverWraps)
{
    SpawnScheduler scheduler;
    scheduler.Init(INT32_MAX);
    // One step adds at least 21474836, so 100 steps reach 2147483600 and the next would pass
    // INT32_MAX; pending has to stop there.
    for (int step = 0; step < 200; ++step) scheduler.Step();
    EXPECT_EQ(scheduler.pending, INT32_MAX);
}
