/*
 * Moves an emitter by writing its new velocity and position back to the script variables, so the
 * next frame carries on from them, then runs the GuiParticleSystem update, which also happens
 * without a script object.
 */
#include "engine/scene/MovingParticleSystem.h"

#include <array>

#include "engine/script/KThread.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {
using Vec2 = std::array<float, 2>;
Script::ScriptVariable<Vec2> positionVar("PositionOnScreen");
Script::ScriptVariable<Vec2> velocityVar("EmitterVelocity");
Script::ScriptVariable<Vec2> accelerationVar("EmitterAcceleration");
}  // namespace

MovingParticleSystem::~MovingParticleSystem() = default;

void CreateMovingParticleSystem(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
{
    *out = KObject::Create<MovingParticleSystem>(scriptClass, name);
}

void MovingParticleSystem::Update(float dt)
{
    if (const Script::KThread* object = GetScriptObject()) {
        const Vec2 acceleration = accelerationVar.Get(*object);
        Vec2 velocity = velocityVar.Get(*object);
        Vec2 position = positionVar.Get(*object);
        for (int k = 0; k < 2; ++k) {
            // Velocity changes first and the position uses the new value: from rest, acceleration
            // 10 and dt 0.1 give velocity 1 and a step of 0.1.
            velocity[k] += acceleration[k] * dt;
            position[k] += velocity[k] * dt;
        }
        velocityVar.Set(*object, velocity);
        positionVar.Set(*object, position);
    }
    GuiParticleSystem::Update(dt);
}

}  // namespace KEngine
