// MovingParticleSystem ("ClassMovingParticleSystem"): an emitter that moves by EmitterVelocity,
// which changes by EmitterAcceleration; both script variables change in place.
#pragma once

#include "engine/scene/GuiParticleSystem.h"

namespace KEngine {

class MovingParticleSystem : public GuiParticleSystem {
public:
    using GuiParticleSystem::GuiParticleSystem;
    ~MovingParticleSystem() override;

    void Update(float dt) override;
};

void CreateMovingParticleSystem(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name);

}  // namespace KEngine
