// Explosion: one record of the board's explosion queue, through which bombs hit cells over time.
#pragma once

#include <cstdint>
#include <list>

enum ExplosionKind : int32_t {
    kExplosionHit = 0,           // one cell
    kExplosionSweepLeft = 1,     // column, row: the current cell of the sweep
    kExplosionSweepRight = 2,
    kExplosionSweepUp = 3,
    kExplosionSweepDown = 4,
    kExplosionSplashFlight = 5,  // column, row: the target; second: the splash bomb's cell
    kExplosionShuffle = 6,       // column, row: the shuffle bomb's cell
    kExplosionSplashLanding = 7, // column, row: 1, 1; second: the landing point, board pixels
};

struct Explosion {
    int32_t column;
    int32_t row;
    int32_t secondColumn;
    int32_t secondRow;
    float delay;    // s
    int32_t cause;  // the deletion cause given to the cells it hits
    int32_t kind;
};
static_assert(sizeof(Explosion) == 28);

// Walked in list order; a splash flight puts its landing in before itself.
using ExplosionQueue = std::list<Explosion>;
