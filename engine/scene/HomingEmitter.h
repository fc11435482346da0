// HomingEmitter ("ClassHomingEmitter"): an emitter that flies over its EmitterLifetime from where
// it was placed to TargetPosition, bending from InitialAngle towards the target, with a wave of
// DistortionDepth half waves beside its path.
#pragma once

#include "engine/scene/GuiParticleSystem.h"

namespace KEngine {

class HomingEmitter : public GuiParticleSystem {
public:
    HomingEmitter(Script::KClass* scriptClass, const char* name);
    ~HomingEmitter() override;

    void Init() override;
    // Places the emitter on its path, then updates as any system.
    void Update(float dt) override;

private:
    float initialAngle = 0;  // degrees
    float target[2] = {0, 0};
    float amplitude = 0;
    int32_t depth = 0;
    bool started = false;
    float start[2] = {0, 0};
    float previous[2] = {0, 0};
};

void CreateHomingEmitter(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name);

}  // namespace KEngine
