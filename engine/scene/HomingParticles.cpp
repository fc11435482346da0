/*
 * Steers every particle on its own curve by reusing fields the base class filled at emission. Emit
 * turns the spawn velocity into a heading and then stores wave parameters in its place;
 * UpdateParticle computes the drawn centre from the untouched spawn point, the age and those
 * parameters. The target is read again on each update, so moving it bends the paths of particles
 * already in flight.
 */
#include "engine/scene/HomingParticles.h"

#include <array>
#include <cmath>

#include "engine/script/KThread.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {
using Vec2 = std::array<float, 2>;
using IntRange = std::array<int32_t, 2>;
constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
Script::ScriptVariable<Vec2> targetVar("TargetPosition");
Script::ScriptVariable<Vec2> amplitudeVar("DistortionAmplitude");
Script::ScriptVariable<IntRange> depthVar("DistortionDepth");
}  // namespace

HomingParticles::~HomingParticles() = default;

void CreateHomingParticles(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
{
    *out = KObject::Create<HomingParticles>(scriptClass, name);
}

void HomingParticles::Init()
{
    GuiParticleSystem::Init();
    const Script::KThread* object = GetScriptObject();
    if (!object) return;
    IntRange depth = depthVar.Get(*object);
    // Leaves an ordered, non-negative range in the script object for Emit to draw from: {-2, -5}
    // becomes {0, 0} and {3, 1} becomes {3, 3}.
    if (depth[0] < 0) depth[0] = 0;
    if (depth[1] < depth[0]) depth[1] = depth[0];
    depthVar.Set(*object, depth);
}

void HomingParticles::Emit()
{
    // The slot has to be noted before the base Emit takes it off the free list, as the lines below
    // go on working on that particle.
    GuiParticle* particle = FreeHead();
    const Script::KThread* object = GetScriptObject();
    if (!particle || !object) return;
    GuiParticleSystem::Emit();
    if (CoordsType() != 0) {
        particle->position[0] += emitterPosition[0];
        particle->position[1] += emitterPosition[1];
    }
    // The heading must be taken before the velocity is overwritten with amplitude and depth.
    particle->mass = std::atan2(particle->velocity[1], particle->velocity[0]) / kDegrees;
    const Vec2 amplitude = amplitudeVar.Get(*object);
    particle->velocity[0] = DrawRange(amplitude[0], amplitude[1]);
    const IntRange depth = depthVar.Get(*object);
    particle->velocity[1] = float(DrawIntRange(depth[0], depth[1]));
    // At age 0 the path starts at the spawn point.
    particle->quad.centreX = particle->position[0];
    particle->quad.centreY = particle->position[1];
}

void HomingParticles::UpdateParticle(GuiParticle& particle, float dt)
{
    // A particle that died here is already back on the free list and must not be touched further.
    if (!AgeParticle(particle, dt)) return;
    const Script::KThread* object = GetScriptObject();
    const Vec2 target = object ? targetVar.Get(*object) : Vec2{0, 0};
    const float dx = target[0] - particle.position[0], dy = target[1] - particle.position[1];
    const float dist = std::sqrt(dx * dx + dy * dy);
    const float h0 = particle.mass;
    float direct = std::atan2(dy, dx) / kDegrees;
    // Both angles lie within -180..180, so each loop turns at most twice.
    if (target[0] < emitterPosition[0]) {
        while (direct < h0) direct += 360.0f;
    } else {
        while (direct > h0) direct -= 360.0f;
    }
    const float age = particle.age;
    const float heading = (h0 + (direct - h0) * age) * kDegrees;
    // The wave stretches the distance flown rather than pushing sideways. With distance 200,
    // amplitude 20 and depth 1, the radius at age 0.5 is 100 + 20 = 120.
    const float radius = age * dist + particle.velocity[0] * std::sin(particle.velocity[1] * kPi * age);
    particle.quad.centreX = particle.position[0] + radius * std::cos(heading);
    particle.quad.centreY = particle.position[1] + radius * std::sin(heading);
    FinishParticle(particle, dt);
}

}  // namespace KEngine
