// HomingParticles ("ClassHomingParticles"): each particle flies from its spawn point to
// TargetPosition over its life, on a bent, wavy path of its own. A particle keeps its initial
// heading in its mass, its amplitude in its velocity's x and its depth in its velocity's y; its
// position stays the spawn point.
#pragma once

#include "engine/scene/GuiParticleSystem.h"

namespace KEngine {

class HomingParticles : public GuiParticleSystem {
public:
    using GuiParticleSystem::GuiParticleSystem;
    ~HomingParticles() override;

    void Init() override;
    void Emit() override;
    void UpdateParticle(GuiParticle& particle, float dt) override;
};

void CreateHomingParticles(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name);

}  // namespace KEngine
