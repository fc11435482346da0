// MouseState: the mouse as the desktop routes it, in desktop pixels.
#pragma once

#include <cstdint>

namespace KEngine {

constexpr int kMouseButtonCount = 3;  // left, right, middle

struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    uint8_t buttons[kMouseButtonCount] = {};  // left, right, middle; 1 = held
};
static_assert(sizeof(MouseState) == 12);

}  // namespace KEngine
