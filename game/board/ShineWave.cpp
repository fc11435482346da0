/*
 * Slides a fixed bump along a line of diagonal values, rewriting them only when it reaches a new
 * whole diagonal. Size must come before the first Advance, which writes into the buffer it makes.
 */
#include "game/board/ShineWave.h"

#include <algorithm>

void ShineWave::Size(int32_t boardDiagonals)
{
    diagonals = std::max(boardDiagonals, 0);
    values.assign(size_t(diagonals) + 2 * kProfileLength, 0.0f);
    end = float(kProfileLength + diagonals);
    if (active) Start(speed);
}

void ShineWave::Start(float diagonalsPerSecond)
{
    speed = diagonalsPerSecond;
    position = speed > 0.0f ? 0.0f : end;
    lastWhole = int32_t(position);
    active = true;
}

void ShineWave::Advance(float dt)
{
    if (!active) return;
    position += speed * dt;
    if (position > end) {
        position = end;
        active = false;
    } else if (position < 0.0f) {
        position = 0.0f;
        active = false;
    }
    const int32_t whole = int32_t(position);
    if (whole == lastWhole) return;
    lastWhole = whole;
    std::fill(values.begin() + kProfileLength, values.begin() + kProfileLength + diagonals, 0.0f);
    // With 16 diagonals, end is 23 and the bump then fills 23 to 29, past the board but inside the
    // 30 values.
    std::copy(std::begin(kProfile), std::end(kProfile), values.begin() + whole);
}

