// Services that play, show and measure nothing, for the board run headless: the tools, the fuzz
// target and the benchmarks.
#pragma once

#include "game/board/BoardServices.h"

class QuietBoardServices : public BoardServices {
public:
    // 0 keeps every jewel at rest; 1 lets animations run at their own pace.
    explicit QuietBoardServices(float animationSpeed = 0.0f) : animationSpeed(animationSpeed) {}

    void PlaySound(const char*) override {}
    BoardEffectRef SpawnEffect(const char*, float, float) override { return {}; }
    void AcquireGraphics() override {}
    void ReleaseGraphics() override {}
    float AnimationSpeed(int) override { return animationSpeed; }
    void StateChanged(int) override {}
    void MeasureFlyText(const KEngine::KUString&, float& width, float& height) override { width = height = 0.0f; }

private:
    float animationSpeed;
};
