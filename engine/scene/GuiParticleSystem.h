// GuiParticleSystem: the screen-space effects of the screens and the board ("ClassGuiParticleSystem").
// A system is spawned from a prefab by name, placed by its PositionOnScreen, updated and drawn
// once a frame from the global list, and ends itself once its emission is over, its particles
// have died and its child systems (nested objects of the prefab) have ended.
//
// The pool is allocated once by Init and recycled through a free list; each live particle is one
// DrawRotatedQuads call with the draw record it keeps.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderer2D.h"
#include "engine/scene/KObject.h"

namespace KEngine {

class KRenderMaterial;

struct GuiParticle {
    GuiParticle* nextFree;
    bool dead;
    float age;       // fraction of the life, 0..1
    float lifeRate;  // 1 / life in seconds
    float mass;
    int32_t cell;
    float colour[4];
    float position[2];
    float velocity[2];
    float angle;  // degrees
    float angularVelocity;
    float size;
    float sizeSpeed;
    KRotatedQuad quad;
    KColour drawColour;  // right behind the quad, as the renderer is handed both
};

// One cell of the texture grid.
struct GuiParticleCell {
    float u, v, du, dv;
};

struct GuiParticleStats {
    int32_t systems;    // in the global list
    int32_t slots;      // pool sizes of those
    int32_t running;    // running systems of those
    int32_t particles;  // live particles of the running ones
};
static_assert(sizeof(GuiParticleStats) == 16);

class GuiParticleSystem : public KObject {
public:
    // Pools and grids beyond these are cut, with a log line: a prefab value must not size memory.
    static constexpr int32_t kMaxPool = 65536;
    static constexpr int32_t kMaxSubdivs = 256;
    // Lives are at least this long (seconds), so the age always moves forward and ends.
    static constexpr float kMinLife = 0.001f;

    GuiParticleSystem(Script::KClass* scriptClass, const char* name);
    ~GuiParticleSystem() override;

    // [SECTION] Virtual operations, in slot order after KObject's

    void Init() override;
    void Update(float dt) override;
    bool Attach(KObject* child) override;
    bool Detach(KObject* child) override;
    virtual void Emit();
    virtual void UpdateParticle(GuiParticle& particle, float dt);
    // Running on or off for the system and every child system below it.
    virtual void Start();
    virtual void Stop();

    // [SECTION] One system

    // Draws the live particles in pool order, then the children (unforced). A system that its
    // owner draws itself (drawn-by-the-global-pass clear) is drawn only with force.
    void Render(KRenderer2D& renderer, bool force);
    void SetOpacity(float value);
    // Emission ends for the system and every child system; live particles finish their lives.
    void StopEmission();

    bool IsRunning() const { return running; }
    bool IsEmissionFinished() const { return emissionFinished; }
    void SetDrawnByGlobalPass(bool drawn) { drawnByGlobalPass = drawn; }
    const float* EmitterPosition() const { return emitterPosition; }
    const KArray<GuiParticle>& Particles() const { return particles; }
    int32_t ChildSystemCount() const { return childSystems.Count(); }
    int32_t FirstCell() const { return firstCell; }
    int32_t CellCount() const { return cellCount; }

    // [SECTION] The global list

    // A clone of the prefab (of "ClassGuiParticleSystem" or a class derived from it), initialised
    // and appended to the global list; null when there is no such prefab or it cannot be cloned.
    static KUnknownPtr<GuiParticleSystem> Spawn(const KString& prefabName);
    // Updates each system in list order; a system that ends is destroyed right after its update.
    static void UpdateAll(float dt);
    static void RenderAll(KRenderer2D& renderer);
    static void ClearAll();
    static void GetStatistics(GuiParticleStats* out);
    // min + (max - min) x r with r = Rand() / 32767: one draw, also when min equals max.
    static float DrawRange(float min, float max);
    // min + Rand() mod (max - min + 1) when min < max, else min (no draw).
    static int32_t DrawIntRange(int32_t min, int32_t max);
    // True when the class is "ClassGuiParticleSystem" or derives from it.
    static bool IsParticleClass(const Script::KClass* scriptClass);

    IntrusiveLink<GuiParticleSystem> globalLink;
    IntrusiveLink<GuiParticleSystem> childLink;

protected:
    void Dispose() override;

    // Step 1 of a particle update: ages it; false when it died and went back to the free list.
    bool AgeParticle(GuiParticle& particle, float dt);
    // The emitter's draw position of a particle at (x, y) by CoordsType.
    void PlaceByCoords(GuiParticle& particle, float x, float y) const;
    // Steps 4 to 7 of a particle update: size, cell, colour, rotation.
    void FinishParticle(GuiParticle& particle, float dt) const;
    // The values that hold for every particle of one update, read once.
    void ReadFrameVariables();
    bool EmitsForever() const { return emitsForever; }
    float EmitterAge() const { return emitterAge; }
    GuiParticle* FreeHead() const { return firstFree; }
    int32_t CoordsType() const { return frame.coordsType; }
    float EmitterLifetime() const;

    float offset[2] = {0, 0};
    float emitterPosition[2] = {0, 0};

private:
    struct FrameVariables {
        int32_t coordsType = 0;
        int32_t blendMode = 0;
        float acceleration[2] = {0, 0};
        bool fadeIn = false, fadeOut = false, fadeByAlpha = false, randomSubdiv = false;
        float fadeInEnd = 0, fadeOutStart = 0;
    };

    void BuildCells();
    void BuildPool();
    void FreePool();
    void EmitDue(float emitDelay, int32_t* live);
    // Marks the system as ended; whoever walks it destroys it once the walk is past.
    void End();
    // Destroys the child systems that ended in this update.
    void DestroyEndedChildren();

    bool emissionFinished = false;
    float emitterAge = 0;
    bool emitsForever = false;
    bool burst = false;
    float emitTimer = 0;
    bool hasRotation = false;
    bool hasAngularVelocity = false;
    KUnknownPtr<KRenderMaterial> material;
    GuiParticle* firstFree = nullptr;
    KArray<GuiParticle> particles;
    KArray<GuiParticleCell> cells;
    int32_t firstCell = 0;
    int32_t cellCount = 1;
    IntrusiveList<GuiParticleSystem, &GuiParticleSystem::childLink> childSystems;
    bool running = true;
    bool drawnByGlobalPass = true;
    float opacity = 1.0f;
    bool ended = false;
    FrameVariables frame;
};

void CreateGuiParticleSystem(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name);

}  // namespace KEngine
