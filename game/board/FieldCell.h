// FieldCell: one square of the board. Ring links and run starts are cell indices.
#pragma once

#include "engine/resources/SpriteTimer.h"
#include "game/board/Piece.h"

struct FieldCell {
    int32_t column = 0;
    int32_t row = 0;
    int32_t x = 0;  // screen position of the top-left corner
    int32_t y = 0;
    int32_t tile = kTilePlain;
    Piece piece;
    int32_t animation = kCellIdle;
    float time = 0.0f;
    float fallOffset = 0.0f;  // added to y while falling or bouncing
    float scale = 1.0f;       // also the opacity factor while deleting or vanishing
    int32_t deletionCause = 0;
    KEngine::CycleTimer hoverPulse{0.0f, KEngine::kTimerStopped};
    int32_t left = -1;
    int32_t right = -1;
    int32_t up = -1;
    int32_t down = -1;
    int32_t rowRunStart = -1;  // -1 for holes
    int32_t columnRunStart = -1;

    bool IsHole() const { return piece.type == kPieceHole; }
    bool IsEmpty() const { return piece.type == kPieceEmpty; }
};
