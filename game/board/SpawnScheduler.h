// SpawnScheduler: how many special pieces of one sort a board hands out. A value v gives v % 100
// percent chance per step plus v / 100 guaranteed pieces per step.
#pragma once

#include <cstdint>

struct SpawnScheduler {
    static constexpr int32_t kModulus = 100;
    static constexpr int32_t kMultiplier = 21;

    int32_t modulus = kModulus;
    int32_t step = 1;
    int32_t multiplier = kMultiplier;
    int32_t position = 0;
    int32_t percent = 0;
    int32_t pending = 0;
    int32_t guaranteed = 0;
    int32_t given = 0;

    // Values below 0 count as 0.
    void Init(int32_t value);
    // A new step and position for a deal; pending and given start again from 0.
    void Rerandomise();
    void Step();
    void HandOut(int32_t count);
};

// The eight schedulers of a board, in order.
enum SchedulerIndex {
    kSchedulerStones,
    kSchedulerFreezes,
    kSchedulerAttribute0,
    kSchedulerAttribute1,
    kSchedulerCoin,
    kSchedulerMana,
    kSchedulerSplash,
    kSchedulerShuffle,
    kSchedulerCount
};
