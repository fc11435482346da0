// The four particle classes as the game's scripts declare them, after the material classes:
// the program of the particle tests and of the particle benchmark.
#pragma once

#include <string>

#include "tests/resources/MaterialProgram.h"

namespace KTest {

// Each derived class starts its own variables at 200, where the base ends, and its size must cover
// them: the homing emitter adds three vec2 and two ints, 24 + 8 bytes, for 232. Color holds two
// vec4, so the next variable is at 148 + 32 = 180. ClassSparkle adds none and keeps the size of
// 200.
inline constexpr const char* kParticleClasses = R"(class ClassGuiParticleSystem
  base ClassObject
  size 200
  var PositionOnScreen vec2 8 serialised
  var Texture string 16 serialised
  var BlendMode int 20 serialised
  var NumUSubdivs int 24 serialised
  var NumVSubdivs int 28 serialised
  var AnimStart int 32 serialised
  var AnimEnd int 36 serialised
  var bRandomSubdiv bool 40 serialised
  var CoordsType int 44 serialised
  var EmitterLifetime float 48 serialised
  var EmitDelay float 52 serialised
  var MaxParticles int 56 serialised
  var Lifetime vec2 60 serialised
  var Mass vec2 68 serialised
  var Size vec2 76 serialised
  var SizeSpeed vec2 84 serialised
  var Rotation vec2 92 serialised
  var AngularVelocity vec2 100 serialised
  var EmitPosition vec4 108 serialised
  var Velocity vec4 124 serialised
  var Acceleration vec2 140 serialised
  var Color vec4 148 serialised count 2
  var bFadeIn bool 180 serialised
  var FadeInEndTime float 184 serialised
  var bFadeOut bool 188 serialised
  var FadeOutStartTime float 192 serialised
  var bFadeByAlpha bool 196 serialised
end
class ClassHomingEmitter
  base ClassGuiParticleSystem
  size 232
  var InitialAngle vec2 200 serialised
  var TargetPosition vec2 208 serialised
  var DistortionAmplitude vec2 216 serialised
  var DistortionDepth int 224 serialised count 2
end
class ClassHomingParticles
  base ClassGuiParticleSystem
  size 224
  var TargetPosition vec2 200 serialised
  var DistortionAmplitude vec2 208 serialised
  var DistortionDepth int 216 serialised count 2
end
class ClassMovingParticleSystem
  base ClassGuiParticleSystem
  size 216
  var EmitterVelocity vec2 200 serialised
  var EmitterAcceleration vec2 208 serialised
end
class ClassSparkle
  base ClassGuiParticleSystem
  size 200
end
)";

// Puts the particle classes just ahead of the first "code" line of the material program, so that
// they follow the classes declared there and stay out of the code section. That line must exist:
// without it find returns npos and insert throws std::out_of_range.
inline std::string ParticleProgram()
{
    std::string program = kMaterialProgram;
    program.insert(program.find("code\n"), kParticleClasses);
    return program;
}

}  // namespace KTest
