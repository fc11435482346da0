// A board as text, one row a line, cells separated by one space. A cell is its piece and tile,
// then what differs from a resting plain piece:
//   piece  'a'..'o' jewel kinds 0..14, '.' empty, '-' hole, '#' stone, 'M' Mega, 'S' Super,
//          'G' Giper, 'W' splash, 'U' shuffle bomb, 'X' 'Y' 'Z' the reserved codes 24..26
//   tile   '0'..'6', '-' none (holes)
//   then   fN frozen level, qN big-jewel quarter, @N attribute (not 4), ~N animation state
// e.g. "a0 b1f2 .0 --" or "c0q1 c0q2".
#pragma once

#include <string>

#include "game/board/GameField.h"

namespace KTest {

std::string BoardText(const GameField& field);
// The pieces of the board alone ("a b . -").
std::string BoardPieces(const GameField& field);

// Loads a map of the text's shape, tiles and holes into the board, then sets every cell as the
// text says: idle unless it says otherwise, state normal. False when the text is not a board.
bool SetBoardText(GameField& field, const std::string& text, const LevelRules& rules = {});

}  // namespace KTest
