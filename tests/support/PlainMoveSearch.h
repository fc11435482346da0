// The move search written the plain way: every rotation of every ring, each followed by a full
// match search. The tests' oracle for GameField::FindMoves and the benchmark's other side.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/board/GameField.h"

namespace KTest {

// Called after every rotation's match search, with the rings that moved; the board's groups are
// that search's.
using RotationObserver = std::function<void(const std::vector<int32_t>& rings, bool horizontal)>;

// The moves in FindMoves' order; the board is left as it was.
std::vector<BoardMove> PlainMoves(GameField& field, const RotationObserver& afterRotation = {});

}  // namespace KTest
