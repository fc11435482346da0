// ParticleSystem: the entity of "ClassParticleSystem", a level's emitter of textured, coloured
// quads. A fixed pool of particles, recycled through a free list, moves with a velocity, an
// acceleration and a spin, grows, fades over its life and steps through the cells of a texture
// grid; the pool's quads are written in place into one particle batch that the render queue
// draws. Every parameter is a script variable of the object, read each update.
//
// Stopping and finishing: Pause and Resume only switch the emission (the entity's own pause
// state stays), and Destroy only ends it; the entity ends at the first update that finds no live
// particle after that.
//
// Limits, so that level data can neither size memory nor stall a frame: the pool holds at most
// kMaxPool particles, the grid at most kMaxSubdivs cells a side, a life is at least kMinLife, and
// a frame emits at most what the pool holds.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KMath.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderItem.h"

namespace KEngine {

struct Particle {
    Particle* nextFree = nullptr;  // while dead
    bool dead = true;
    float age = 0.0f;      // fraction of the life, 0..1
    float ageRate = 0.0f;  // 1 / life in seconds
    float mass = 0.0f;
    int32_t cell = 0;
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 position;
    Vec3 velocity;
    float angle = 0.0f;  // degrees
    float angularVelocity = 0.0f;
    float size = 0.0f;
    float sizeSpeed = 0.0f;
};

// One cell of the texture grid.
struct ParticleCell {
    float uMin, vMin, uMax, vMax;
};
static_assert(sizeof(ParticleCell) == 16);

class ParticleSystem : public Entity {
public:
    static constexpr int32_t kMaxPool = 65536;
    static constexpr int32_t kBurstPool = 100;
    static constexpr int32_t kMaxSubdivs = 256;
    static constexpr float kMinLife = 0.001f;
    // Below this EmitDelay the pool goes out at once; at or below this EmitterLifetime it has none.
    static constexpr float kTiny = 0.001f;
    static constexpr float kBoundsStart = 10.0f;
    static constexpr int32_t kPoolGrowBy = 32;
    static constexpr int32_t kCellGrowBy = 4;

    ParticleSystem(Script::KClass* scriptClass, const char* name);
    ~ParticleSystem() override;

    // [SECTION] Replaced operations, in slot order

    void Init() override;
    void Update(float dt) override;
    // The middle of the bounds, in the scene.
    Vec3 GetCenter() override;
    float GetRadius() override;
    // Never hit.
    bool IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) override;
    // Ends the emission only; the entity ends once its particles have.
    void Destroy() override;
    void Show() override;
    void Hide() override;
    // Emission on and off, for this system alone.
    void Resume() override;
    void Pause() override;
    void AddToRenderList(RenderQueue& queue) override;
    // The bounds' x and y relative to the batch: in the world system, world coordinates.
    void GetBounds(Vec2& min, Vec2& max) override;
    void SetRenderPosition(Vec3 position) override;

    // [SECTION] Particles

    // The next free particle brought to life; nothing when the pool is exhausted.
    void Emit();

    // [SECTION] State

    ParticleRenderItem& Batch() { return batch; }
    const KArray<Particle>& Pool() const { return pool; }
    const KArray<ParticleCell>& Cells() const { return cells; }
    int32_t LiveCount() const;
    Vec3 BoundsMin() const { return boundsMin; }
    Vec3 BoundsMax() const { return boundsMax; }
    bool IsStopped() const { return stopped; }
    bool IsFinished() const { return finished; }
    bool IsBurst() const { return burst; }
    float GetEmitTimer() const { return emitTimer; }
    float GetRemainingLifetime() const { return remainingLifetime; }

protected:
    void WriteScriptDefaults() override;

private:
    struct FrameVariables;

    // The pool size MaxParticles asks for, or computes from Lifetime and EmitDelay.
    int32_t PoolSize(const Script::KThread& script);
    void BuildCells(const Script::KThread& script);
    // Emission of what the timer holds; once the pool is out the rest goes in one step.
    void EmitDue(float emitDelay);
    void UpdateParticle(Particle& particle, ParticleQuad& quad, const FrameVariables& frame, float dt);
    int32_t ClampCell(double cell) const;
    int32_t CoordinateSystem() const;

    ParticleRenderItem batch;
    Vec3 boundsMin;
    Vec3 boundsMax;
    float radius = 0.0f;
    bool stopped = false;
    bool finished = false;
    bool burst = false;
    bool hasLifetime = false;
    float remainingLifetime = 0.0f;
    bool rotating = false;
    bool boxEmission = false;
    bool animated = false;
    float emitTimer = 0.0f;
    Particle* firstFree = nullptr;
    KArray<Particle> pool{kPoolGrowBy};
    KArray<ParticleCell> cells{kCellGrowBy};
};

// min + (max - min) x r for each component, a fresh RandomUnit() each, x first.
Vec3 RandomInBox(const Vec3 box[2]);
// first + (second - first) x r for each component, a fresh RandomUnit() each, red first.
void RandomColor(const float colours[8], float out[4]);

void CreateParticleSystem(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

}  // namespace KEngine
