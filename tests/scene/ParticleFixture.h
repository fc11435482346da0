// The particle tests' program and fixture: the material classes and the four particle classes as
// the game's scripts declare them, their factories bound, prefabs from text, and the recording
// device whose 2D renderer the systems draw into.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/scene/GuiParticleSystem.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/scene/ParticleProgram.h"
#include "tests/support/RecordingRenderDevice.h"

namespace KTest {

// Binds the four particle factories in an application's extra factories.
void AddParticleFactories(ObjectApplication& application);

class ParticleFixture : public ObjectFixture {
protected:
    static constexpr float kDt = 1.0f / 64.0f;  // exact in float

    void SetUp() override;
    void TearDown() override;

    // Starts the program and loads the prefab text; "fx.tga" is a texture the device finds.
    void StartWith(const std::string& prefabs);
    KEngine::KUnknownPtr<KEngine::GuiParticleSystem> SpawnAt(const char* prefab, float x, float y);
    static KEngine::GuiParticleSystem* Child(KEngine::GuiParticleSystem* system, const char* name);

    static std::array<float, 2> GetVec2(KEngine::KObject* object, const char* variable);
    static void SetVec2(KEngine::KObject* object, const char* variable, float x, float y);
    static int32_t GetInt(KEngine::KObject* object, const char* variable);
    static int32_t LiveCount(const KEngine::GuiParticleSystem* system);

    // The DrawRotatedQuads lines of RenderAll (or of one system's Render), the recording cleared.
    std::vector<std::string> DrawnByAll();
    std::vector<std::string> Drawn(KEngine::GuiParticleSystem* system, bool force);

    RecordingRenderDevice device;
};

}  // namespace KTest
