/*
 * Puts a record back to a new game's state, coins included.
 */
#include "game/player/GameRecord.h"

int32_t GameRecord::newGameCoins = 0;

void GameRecord::Reset()
{
    *this = GameRecord();
    coins = newGameCoins;
    bombsOwned[0] = true;
}
