/*
 * Moves an emitter along a curved path by rewriting its script position each frame before the base
 * class updates. Init draws the launch angle, amplitude and depth once and copies the target, so
 * later script changes to them do not affect the path. The first Update latches the start point;
 * each point is then computed afresh from that start and the emitter's age, so errors do not build
 * up from frame to frame. A system that emits forever is left where it was placed.
 */
#include "engine/scene/HomingEmitter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/script/KThread.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {
using Vec2 = std::array<float, 2>;
using IntRange = std::array<int32_t, 2>;
constexpr double kPi = 3.14159265358979;
constexpr double kDegrees = kPi / 180.0;
Script::ScriptVariable<Vec2> positionVar("PositionOnScreen");
Script::ScriptVariable<Vec2> initialAngleVar("InitialAngle");
Script::ScriptVariable<Vec2> targetVar("TargetPosition");
Script::ScriptVariable<Vec2> amplitudeVar("DistortionAmplitude");
Script::ScriptVariable<IntRange> depthVar("DistortionDepth");

// Into -180..180 in one remainder: stepping by 360 would not end on a huge angle.
double Wrapped(double degrees)
{
    // fmod of an infinity is NaN, which would spread into the script position. Finite angles take
    // the short way round: 350 becomes -10 and -200 becomes 160.
    if (!std::isfinite(degrees)) return 0;
    degrees = std::fmod(degrees, 360.0);
    if (degrees > 180.0) degrees -= 360.0;
    if (degrees < -180.0) degrees += 360.0;
    return degrees;
}
}  // namespace

HomingEmitter::HomingEmitter(Script::KClass* scriptClass, const char* name) : GuiParticleSystem(scriptClass, name) {}

HomingEmitter::~HomingEmitter() = default;

void CreateHomingEmitter(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
{
    *out = KObject::Create<HomingEmitter>(scriptClass, name);
}

void HomingEmitter::Init()
{
    GuiParticleSystem::Init();
    const Script::KThread* object = GetScriptObject();
    if (!object) return;
    const Vec2 angle = initialAngleVar.Get(*object);
    initialAngle = DrawRange(angle[0], angle[1]);
    if (!std::isfinite(initialAngle)) initialAngle = 0;
    const Vec2 targetPosition = targetVar.Get(*object);
    target[0] = targetPosition[0];
    target[1] = targetPosition[1];
    const Vec2 wave = amplitudeVar.Get(*object);
    amplitude = DrawRange(wave[0], wave[1]);
    const IntRange depths = depthVar.Get(*object);
    depth = std::max(DrawIntRange(depths[0], depths[1]), 0);
    started = false;
}

void HomingEmitter::Update(float dt)
{
    const Script::KThread* object = GetScriptObject();
    const float lifetime = EmitterLifetime();
    if (object && !EmitsForever()) {
        Vec2 position = positionVar.Get(*object);
        if (!started) {
            // The path is kept with the offset included and loses it again before the write-back,
            // so the stored position does not drift by one offset per frame.
            start[0] = previous[0] = position[0] + offset[0];
            start[1] = previous[1] = position[1] + offset[1];
            started = true;
        }
        const double dx = double(target[0]) - start[0], dy = double(target[1]) - start[1];
        const double dist = std::sqrt(dx * dx + dy * dy);
        const double turn = Wrapped(std::atan2(dy, dx) / kDegrees - initialAngle);
        const double t = double(EmitterAge()) / lifetime;
        // At t = 1 the heading is the direct bearing and the radius the full distance, so the path
        // ends on the target.
        const double heading = (initialAngle + turn * t) * kDegrees;
        const double px = start[0] + t * dist * std::cos(heading), py = start[1] + t * dist * std::sin(heading);
        const double motion = std::atan2(py - previous[1], px - previous[0]);
        previous[0] = float(px);
        previous[1] = float(py);
        // The depth is a whole number, so the wave is zero at both ends; a depth of 3 also crosses
        // the path at t = 1/3 and 2/3.
        const double wave = std::sin(t * depth * kPi) * amplitude;
        position[0] = float(px + wave * std::cos(motion + kPi / 2) - offset[0]);
        position[1] = float(py + wave * std::sin(motion + kPi / 2) - offset[1]);
        positionVar.Set(*object, position);
    }
    GuiParticleSystem::Update(dt);
}

}  // namespace KEngine
