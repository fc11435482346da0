// BoardEvent: one report of the board to its owner, who drains the queue after every Update.
#pragma once

#include <cstdint>
#include <list>

struct BoardEvent {
    int32_t score = 0;
    float time = 0.0f;          // change of the remaining-time fraction (0 or negative)
    float energy = 0.0f;        // rune energy to add
    float goalProgress = 0.0f;  // fraction of the goal tiles cleared
    int32_t destroyed[15] = {};
    int32_t figure = 0;
    int32_t coinX = 0;
    int32_t coinY = 0;
    uint8_t coin = 0;
    uint8_t turnEnded = 0;
    uint8_t noMoves = 0;
    int32_t itemX = 0;
    int32_t itemY = 0;
    int32_t itemKind = 0;
};
static_assert(sizeof(BoardEvent) == 104);

// In append order; the owner takes the events from the front.
using BoardEventQueue = std::list<BoardEvent>;
