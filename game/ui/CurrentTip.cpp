/*
 * Holds the single tip slot, built on the first call.
 */
#include "game/ui/CurrentTip.h"

CurrentTipState& CurrentTip()
{
    static CurrentTipState state;
    return state;
}
