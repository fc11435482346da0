// ShineWave: a bump seven diagonals wide that sweeps over the goal tiles from the top-left
// corner; the board reads the value of a cell's diagonal (7 + row + column) when it draws.
#pragma once

#include <cstdint>
#include <vector>

struct ShineWave {
    static constexpr int kProfileLength = 7;
    static constexpr float kProfile[kProfileLength] = {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f};

    std::vector<float> values;  // D + 14
    int32_t diagonals = 0;      // D
    float speed = 0.0f;         // diagonals per second
    int32_t lastWhole = 0;
    float position = 0.0f;
    float end = float(kProfileLength);
    bool active = false;

    // A running wave restarts at its speed.
    void Size(int32_t boardDiagonals);
    // From the top-left (speed above 0) or back from the end.
    void Start(float diagonalsPerSecond);
    void Advance(float dt);
};
