// The board's services as a recording: every call a trace line, effects refused or timed by name,
// live effect handles counted, graphics counted by acquirers.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/board/BoardServices.h"

namespace KTest {

class RecordingBoardServices;

class RecordingEffect final : public BoardEffect {
public:
    RecordingEffect(RecordingBoardServices* owner, std::string name, float lifetime);
    ~RecordingEffect() override;

    bool IsRunning() const override;
    void MoveTo(float x, float y) override;
    void SetOpacity(float opacity) override;
    void SetHomingTarget(float x, float y) override;
    float EmitterLifetime() const override { return lifetime; }
    void Stop() override;
    void Draw(KEngine::KRenderer2D& renderer) override;

    const std::string name;

private:
    friend class RecordingBoardServices;
    RecordingBoardServices* owner;
    float lifetime;  // 0: runs until stopped
    float age = 0.0f;
    bool stopped = false;
};

class RecordingBoardServices final : public BoardServices {
public:
    ~RecordingBoardServices() override;

    void PlaySound(const char* name) override;
    BoardEffectRef SpawnEffect(const char* name, float x, float y) override;
    void AcquireGraphics() override;
    void ReleaseGraphics() override;
    float AnimationSpeed(int pieceType) override;
    void StateChanged(int state) override;
    // Every unit kFlyTextUnit wide, kFlyTextHeight high; traced as "flytext TEXT".
    void MeasureFlyText(const KEngine::KUString& text, float& width, float& height) override;
    // Traced as "tip N offered", then "tip N shown" when its bit of the profile's flags was clear
    // (it is then set).
    void OfferTutorialTip(int tip) override;
    // Served from materials, untraced.
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> Material(const char* name) override;
    // Served from images and fonts, untraced.
    const FieldImages& Images() override;
    const KEngine::FontRecord* Font(const char* slot) override;
    static constexpr float kFlyTextUnit = 10.0f;
    static constexpr float kFlyTextHeight = 20.0f;

    // Effects age by dt; a timed one stops running when its lifetime is over.
    void Advance(float dt);
    int LiveEffects() const { return int(live.size()); }
    // The trace lines that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;

    std::vector<std::string> trace;
    std::map<std::string, KEngine::KUnknownPtr<KEngine::KRenderMaterial>> materials;
    const FieldImages* images = nullptr;  // null: none
    std::map<std::string, KEngine::FontRecord> fonts;
    std::set<std::string> refused;         // effect names that cannot be created
    std::map<std::string, float> lifetimes;  // by effect name
    float defaultLifetime = 0.0f;            // of the others; 0 runs until stopped
    float animationSpeed = 1.0f;
    int graphicsReferences = 0;
    bool traceStates = true;
    int32_t tutorialFlags = 0;

private:
    friend class RecordingEffect;
    std::set<RecordingEffect*> live;
};

}  // namespace KTest
