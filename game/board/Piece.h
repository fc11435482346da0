// Piece: what a cell holds, with its sprite timer and the two effects attached to it.
#pragma once

#include "engine/resources/SpriteTimer.h"
#include "game/board/BoardServices.h"
#include "game/board/BoardTypes.h"

struct Piece {
    int32_t type = kPieceEmpty;
    int32_t attribute = kAttributeNone;
    int32_t frozen = 0;
    int32_t quarter = kQuarterNone;
    int32_t nextType = kPieceEmpty;
    int32_t nextAttribute = kAttributeNone;
    KEngine::CycleTimer spriteTimer{0.0f, KEngine::kTimerStopped};
    BoardEffectRef marker;       // "fxBonusCoin" or "fxJewelMana"
    BoardEffectRef eventEffect;  // the last piece-event effect

    void ResetEffects()
    {
        for (BoardEffectRef* effect : {&marker, &eventEffect}) {
            if (BoardEffect* live = effect->Live()) live->Stop();
            effect->Reset();
        }
    }
    // Jewels rest stopped at phase 0; every other type loops.
    void RestartSpriteTimer()
    {
        spriteTimer.value = 0.0f;
        spriteTimer.flags = IsJewel(type) ? KEngine::kTimerStopped : KEngine::kTimerLoop;
    }
    // {type, attribute none, not frozen, no quarter}, effects reset, sprite timer restarted.
    void Reset(int newType)
    {
        type = newType;
        attribute = kAttributeNone;
        frozen = 0;
        quarter = kQuarterNone;
        ResetEffects();
        RestartSpriteTimer();
    }
};
