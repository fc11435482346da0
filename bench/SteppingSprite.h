// What the scene benchmarks share: a sprite class that steps by its Velocity and back again, every
// other frame, so a level keeps its shape, and takes its touch events; and a seeded sequence.
#pragma once

#include <cstdint>

namespace KBench {

inline constexpr const char* kSteppingSprite = R"(
class Stepper
  base ClassSprite
  var Velocity vec2 serialised
  constructor Defaults
  initial Move
  function OnTouch
    arg other object
    rrelease f.other
    ret
  end
  function OnTouchWall
    arg point vec2
    arg normal vec2
    ret
  end
  state Move
  .loop:
    fadd s.Position.x, s.Position.x, s.Velocity.x
    fadd s.Position.y, s.Position.y, s.Velocity.y
    sleep 0.001
    yield
    popwait
    fsub s.Position.x, s.Position.x, s.Velocity.x
    fsub s.Position.y, s.Position.y, s.Velocity.y
    sleep 0.001
    yield
    popwait
    jmp @.loop
  end
end
)";

inline uint32_t randomState = 12345;

// 0..range, the same sequence every run.
inline float Next(float range)
{
    randomState = randomState * 214013u + 2531011u;
    return float((randomState >> 16) & 0x7FFF) / 32767.0f * range;
}

}  // namespace KBench
