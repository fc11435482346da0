// KMaterialDesc: the description every creator of a device material fills and hands to
// KRenderDevice::CreateMaterial. The device reads it during the call only.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderDevice.h"

namespace KEngine {

// Material flag bits.
constexpr uint32_t kMaterialTwoSided = 1u << 0;
constexpr uint32_t kMaterialSortFaces = 1u << 1;
constexpr uint32_t kMaterialNoDepthTest = 1u << 2;
constexpr uint32_t kMaterialNoDepthWrite = 1u << 3;
constexpr uint32_t kMaterialAlphaTest = 1u << 4;
constexpr uint32_t kMaterialForceFog = 1u << 5;
// Bits 0-6 are the material's own; the constructor clears them and leaves the rest.
constexpr uint32_t kMaterialOwnFlags = 0x7Fu;

// Blend modes of a stage as the device draws them; other numbers blend like kBlendAlpha.
constexpr int32_t kBlendOpaque = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendMultiply = 2;
constexpr int32_t kBlendAdditive = 5;

constexpr int kMaterialStageParameterCount = 14;

struct KMaterialStageKey {
    uint32_t values[5] = {};
};
static_assert(sizeof(KMaterialStageKey) == 20);

struct KMaterialStage {
    int32_t blendMode = kBlendOpaque;
    KUnknownPtr<KRenderTexture> texture;
    float parameters[kMaterialStageParameterCount] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    KArray<KMaterialStageKey> keys;

    void ResizeKeys(int32_t count) { keys.Resize(count); }
};

struct KMaterialDesc {
    uint32_t flags = 0;
    float alphaReference = 1.0f;
    float fogColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t depthOffset = 0;
    KUnknownPtr<Managed> reserved;  // never set; released after the stages
    KArray<KMaterialStage> stages;

    void ResizeStages(int32_t count) { stages.Resize(count); }
};

}  // namespace KEngine
