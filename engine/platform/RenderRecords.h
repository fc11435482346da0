// What the render device reads in RenderFrame: the camera, the frame settings, the render queue
// and the item records its lists link. The scene's render items build on these records and add
// the operations; the device only reads them in place during the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/KMath.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderDevice.h"

namespace KEngine {

// [SECTION] Camera and frame settings

struct Camera {
    int32_t mode = 0;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float depthA = 0.0f;
    float vector1[3] = {1.0f, 0.0f, 0.0f};
    float vector2[3] = {0.0f, 0.0f, 1.0f};
    float ratio = 4.0f / 3.0f;
    float depthB = 4.0f;
    float depthC = 1000.0f;
    float viewWidth = 256.0f;
    float viewHeight = 256.0f;
    float angle = 90.0f;

    // What a scene load sets: mode 1, looking down -z with y up, the depths times the scene's
    // depth scale. The centre, ratio, view size and angle stay.
    void Reset(float depthScale)
    {
        mode = 1;
        depthA = 3.0f * depthScale;
        vector1[0] = 0.0f, vector1[1] = 0.0f, vector1[2] = -1.0f;
        vector2[0] = 0.0f, vector2[1] = 1.0f, vector2[2] = 0.0f;
        depthB = 0.5f * depthScale;
        depthC = 4.5f * depthScale;
    }
};
static_assert(sizeof(Camera) == 64, "sixteen 32-bit fields");

// Only the clear flag and colour are drawn with; the rest is kept for the program that sets it.
struct FrameSettings {
    uint32_t clear = 0;                          // non-zero: clear to clearColour, else black
    float clearColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t unused20 = 0;
    float colour24[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t unused40 = 0;
    float values44[6] = {};
    float value68 = 1.0f;
    uint32_t unused72 = 0;
    KUnknownPtr<Managed> reference;
    uint32_t unused84[2] = {};
    float colour92[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
static_assert(offsetof(FrameSettings, clearColour) == 4, "clear colour at byte 4");

// [SECTION] Item records

constexpr int32_t kRenderItemMesh = 1;
constexpr int32_t kRenderItemLines = 2;
constexpr int32_t kRenderItemSprite = 5;
constexpr int32_t kRenderItemParticles = 7;

struct RenderItemRecord {
    uint32_t objectFlags = 0;
    uint8_t hidden = 0;
    Vec3 position;
    float axes[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};  // rows X, Y, Z
    Vec3 scale{1.0f, 1.0f, 1.0f};
    int32_t kind = 0;
    uint8_t deviceFlag1 = 1;
    uint8_t deviceFlag2 = 0;  // a particle batch that is not sorted by depth
    uint8_t deviceFlag3 = 0;  // the mesh items of land, edging and models
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    IntrusiveLink<RenderItemRecord> link;
};

struct MaterialSlot {
    KUnknownPtr<KRenderMaterial> material;
    int32_t firstFace = 0;
    int32_t faceCount = 0;
};
constexpr int32_t kMaterialSlotGrowBy = 2;
using MaterialSlotArray = KArray<MaterialSlot>;

struct MeshItemRecord : RenderItemRecord {
    KUnknownPtr<KRenderMesh> mesh;
    KUnknownPtr<Managed> reserved;
    uint32_t frame = 0;
    uint8_t blending = 0;
    uint32_t blendTarget = 0;
    float blendWeight = 0.0f;
    MaterialSlotArray slots{kMaterialSlotGrowBy};
};

struct SpriteItemRecord : RenderItemRecord {
    KUnknownPtr<KRenderMaterial> material;
    uint8_t reservedFlag = 0;
    float left = -0.5f, top = -0.5f, right = 0.5f, bottom = 0.5f;
    float leftU = 0.0f, bottomV = 0.0f, rightU = 1.0f, topV = 1.0f;
    int32_t overrideOn = 0;
    float overrideColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct LineVertex {
    float x, y, z;
    uint32_t colour;  // PackColor
};
struct RenderLine {
    LineVertex from;
    LineVertex to;
};
static_assert(sizeof(RenderLine) == 32, "a line is 32 bytes");

struct LineItemRecord : RenderItemRecord {
    uint32_t lineCount = 0;
    RenderLine* lines = nullptr;
};

struct ParticleCorner {
    float offsetX, offsetY, offsetZ, u, v;
};
struct ParticleQuad {
    uint32_t hidden = 0;  // a byte, padded
    float centre[3] = {};
    uint32_t colour = 0;  // PackColor
    ParticleCorner corners[4] = {};
};
static_assert(sizeof(ParticleQuad) == 100, "a particle quad is 100 bytes");
constexpr int32_t kParticleQuadGrowBy = 32;

struct ParticleItemRecord : RenderItemRecord {
    KUnknownPtr<KRenderMaterial> material;
    KArray<ParticleQuad> quads{kParticleQuadGrowBy};
};

// [SECTION] The queue

constexpr int kRenderListCount = 6;
constexpr int kRenderListMeshes = 0;
constexpr int kRenderListSprites = 1;
constexpr int kRenderListLines = 2;
constexpr int kRenderListParticles = 5;

using RenderItemList = IntrusiveList<RenderItemRecord, &RenderItemRecord::link>;

struct RenderQueue {
    // Links the item at the head of the list, out of any list that held it.
    void AddItem(RenderItemRecord* item, int list)
    {
        if (list >= 0 && list < kRenderListCount) lists[list].PushFront(item);
    }
    // Clears every item's links; the items themselves stay.
    void Clear()
    {
        for (RenderItemList& list : lists) list.UnlinkAll();
    }

    RenderItemList lists[kRenderListCount];
};

}  // namespace KEngine
