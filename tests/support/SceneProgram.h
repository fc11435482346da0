// The scene tests' program text: the scene classes as the game's scripts declare them, with the
// test natives the fixture installs. Header-only, so benchmarks build their scene from it too.
#pragma once

#include <string>

namespace KTest {

// Script classes over the engine's:
// - "Holder" derives from ClassEntity; tests bind native classes to it.
// - "Walker" is a Holder that steps its Position one unit along x each tick.
// - "Mortal" logs "<name>: <Code>" from its "OnDestroy" (TestLog).
// - "Killer" is a Mortal whose "OnDestroy" then destroys the entity named "victim": its
//   parent when that is its name, else the first listed one (TestKillVictim).
inline constexpr const char* kSceneClasses = R"(
class ClassLevelInfo
  var ScaleZ float serialised
end
class ClassEntity
  var Position vec3 serialised
  var Offset float serialised
  var Color vec4 serialised
  var bStatic bool serialised
  var Tag string serialised
end
class Holder
  base ClassEntity
end
class Walker
  base Holder
  initial Walk
  state Walk
  .loop:
    fadd s.Position.x, s.Position.x, 1.0
    sleep 0.001
    yield
    popwait
    jmp @.loop
  end
end
class Mortal
  base ClassEntity
  var Code int serialised
  function OnDestroy
    call !TestLog(s.Code)
    ret
  end
end
class Killer
  base Mortal
  function OnDestroy
    call !TestLog(s.Code)
    call !TestKillVictim()
    ret
  end
end
)";


// "ClassSprite" with its variables and the material classes that plain sprites draw with, and:
// - "Toucher", a sprite that steps its Position by Velocity each tick and logs its events
//   ("<name>: OnSpawn", "<name>: OnTouch <other>", "<name>: OnTouchWall (x, y) (nx, ny)");
//   after logging a touch its Act decides: kActDestroySelf, kActDestroyOther, kActAttachOther
//   (the other becomes its child), kActSpawn (a new Toucher "spawned" at the origin).
inline constexpr const char* kSpriteClasses = R"(
struct CompoundEntry
  field type int
  field min vec2
  field max vec2
  field radius float
  field tag string
end
class ClassMaterial
  var bTwoSided bool serialised
  var bSortFaces bool serialised
  var bNoDepthTest bool serialised
  var bNoDepthWrite bool serialised
  var bAlphaTest bool serialised
  var bForceFog bool serialised
  var fAlphaRef float serialised
  var FogColor vec4 serialised
  var DepthOffset int serialised
end
class ClassTexture
  base ClassMaterial
  var Texture string serialised
  var BlendMode int serialised
end
class ClassSprite
  base ClassEntity
  var Material string serialised
  var Angle float serialised
  var Scale float serialised
  var bFlipHorizontal bool serialised
  var bFlipVertical bool serialised
  var ImageOffset vec2 serialised
  var bHidden bool serialised
  var bEndOfAnim bool
  var bv int serialised
  var bvMin vec2 serialised
  var bvMax vec2 serialised
  var bvRadius float serialised
  var CompoundBV CompoundEntry count 0 serialised
  var bTouchWalls bool serialised
  var bTouchEntities bool serialised
  constructor Defaults
  function Defaults
    mov s.Scale, 1.0
    ret
  end
end
class Toucher
  base ClassSprite
  var Velocity vec2 serialised
  var Act int serialised
  constructor Defaults
  initial Move
  function OnSpawn
    call !TestSpawned()
    ret
  end
  function OnTouch
    arg other object
    call !TestTouch(f.other)
    rrelease f.other
    ret
  end
  function OnTouchWall
    arg point vec2
    arg normal vec2
    call !TestTouchWall(f.point, f.normal)
    ret
  end
  state Move
  .loop:
    fadd s.Position.x, s.Position.x, s.Velocity.x
    fadd s.Position.y, s.Position.y, s.Velocity.y
    sleep 0.001
    yield
    popwait
    jmp @.loop
  end
end
)";

// The drawing classes over "ClassEntity" (after kSpriteClasses, which declares the materials).
inline constexpr const char* kDrawingClasses = R"(
class ClassEdging
  base ClassEntity
  var Material string serialised
  var Scale float serialised
end
class ClassLand
  base ClassEntity
  var Material string serialised
  var TextureOffset vec2 serialised
  var bOccluder bool serialised
  var bPlatform bool serialised
end
class ClassModel
  base ClassEntity
  var Mesh string serialised
  var Material string serialised
  var Scale float serialised
  var Angles vec3 serialised
  var AnimationLerp bool serialised
  var AnimationSpeed float serialised
end
class ClassParticleSystem
  base ClassEntity
  var EmitDelay float serialised
  var MaxParticles int serialised
  var EmitterLifetime float serialised
  var bAutoDestroy bool serialised
  var CoordinateSystem int serialised
  var Texture string serialised
  var BlendMode int serialised
  var NumUSubdivs int serialised
  var NumVSubdivs int serialised
  var bRandomSubdiv bool serialised
  var AnimStart int serialised
  var AnimEnd int serialised
  var Lifetime vec2 serialised
  var Mass vec2 serialised
  var Size vec2 serialised
  var SizeSpeed vec2 serialised
  var Rotation vec2 serialised
  var AngularVelocity vec2 serialised
  var EmitPosition vec3 count 2 serialised
  var Velocity vec3 count 2 serialised
  var ParticleColor vec4 count 2 serialised
  var Acceleration vec3 serialised
  var bFadeIn bool serialised
  var FadeInEndTime float serialised
  var bFadeOut bool serialised
  var FadeOutStartTime float serialised
  var bFadeByAlpha bool serialised
  var bSortingByZ bool serialised
end
)";

enum ToucherAct { kActNothing = 0, kActDestroySelf = 1, kActDestroyOther = 2, kActAttachOther = 3, kActSpawn = 4 };

// kSceneClasses with the engine's base classes and the test natives; globalBody goes into the
// global class.
inline std::string SceneProgram(const std::string& moreClasses = "", const std::string& globalBody = "")
{
    return std::string(R"(
native TestLog 200 int
native TestKillVictim 201 void
native TestSpawned 202 void
native TestTouch 203 object
native TestTouchWall 204 vec2 vec2
class Global
  var unused int
)") + globalBody + R"(end
class ClassObject
  var unused int
end
)" + kSceneClasses + moreClasses;
}

}  // namespace KTest
