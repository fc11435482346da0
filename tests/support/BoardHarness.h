// A board on recording services, driven in frames of exactly 1/64 s; its events join the trace.
#pragma once

#include <functional>
#include <string>

#include "game/board/GameField.h"
#include "tests/support/RecordingBoardServices.h"

namespace KTest {

class BoardHarness {
public:
    static constexpr float kFrame = 1.0f / 64.0f;

    bool Load(const std::string& mapBytes);
    // One Update, the effects aged, the events drained into the trace (all-zero ones only
    // counted).
    void Frame();
    // Frames until done holds (checked before each frame); the frames run, -1 at the cap.
    int RunUntil(const std::function<bool(const GameField&)>& done, int cap);
    // Until the board waits for the player or the level is complete.
    int Settle(int cap = 100000);

    RecordingBoardServices services;
    GameField field{services};
    LevelRules rules;
    int events = 0;
};

}  // namespace KTest
