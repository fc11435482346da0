/*
 * Simulates and draws 2D particle emitters whose settings live in script variables. Init turns
 * those settings into a table of texture cells and a fixed pool of particles; Update then ages,
 * moves and emits, leaving a finished quad and colour in each live particle for Render to submit.
 * Unused slots form a free list threaded through the pool itself, so the pool must not be resized
 * while that list is in use. Systems nest: a parent passes its screen position down, and spawned
 * roots sit in a global list. A finished system that is in either list only marks itself ended,
 * and whoever walks that list destroys it.
 */
#include "engine/scene/GuiParticleSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/foundation/Log.h"
#include "engine/foundation/Random.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/Prefabs.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

using Script::ScriptVariable;
using Vec2 = std::array<float, 2>;
using Vec4 = std::array<float, 4>;

namespace {

using GlobalListType = IntrusiveList<GuiParticleSystem, &GuiParticleSystem::globalLink>;

// The list is built on first use, so it does not depend on the order in which other globals are
// initialised.
GlobalListType& GlobalList()
{
    static GlobalListType list;
    return list;
}

constexpr float kDegrees = 3.14159265358979f / 180.0f;
// Below this EmitterLifetime emits until stopped and EmitDelay emits the whole pool at once.
constexpr float kTiny = 0.000001f;

// [SECTION] Script variables, found once per class

ScriptVariable<Vec2> positionVar("PositionOnScreen");
ScriptVariable<uint32_t> textureVar("Texture");  // a string handle
ScriptVariable<int32_t> blendModeVar("BlendMode");
ScriptVariable<int32_t> uSubdivsVar("NumUSubdivs");
ScriptVariable<int32_t> vSubdivsVar("NumVSubdivs");
ScriptVariable<int32_t> animStartVar("AnimStart");
ScriptVariable<int32_t> animEndVar("AnimEnd");
ScriptVariable<int32_t> randomSubdivVar("bRandomSubdiv");
ScriptVariable<int32_t> coordsTypeVar("CoordsType");
ScriptVariable<float> emitterLifetimeVar("EmitterLifetime");
ScriptVariable<float> emitDelayVar("EmitDelay");
ScriptVariable<int32_t> maxParticlesVar("MaxParticles");
// The two-value variables from here on are ranges, from which each particle draws its own value at
// birth. Acceleration is the exception: it is an x, y pair shared by the whole system.
ScriptVariable<Vec2> lifetimeVar("Lifetime");
ScriptVariable<Vec2> massVar("Mass");
ScriptVariable<Vec2> sizeVar("Size");
ScriptVariable<Vec2> sizeSpeedVar("SizeSpeed");
ScriptVariable<Vec2> rotationVar("Rotation");
ScriptVariable<Vec2> angularVelocityVar("AngularVelocity");
// Laid out as x0, y0, x1, y1, with x and y drawn independently. Velocity has the same layout.
ScriptVariable<Vec4> emitPositionVar("EmitPosition");
ScriptVariable<Vec4> velocityVar("Velocity");
ScriptVariable<Vec2> accelerationVar("Acceleration");
Script::ScriptBlockVariable<std::array<float, 8>> colorVar("Color");  // two colours
ScriptVariable<int32_t> fadeInVar("bFadeIn");
ScriptVariable<float> fadeInEndVar("FadeInEndTime");
ScriptVariable<int32_t> fadeOutVar("bFadeOut");
ScriptVariable<float> fadeOutStartVar("FadeOutStartTime");
ScriptVariable<int32_t> fadeByAlphaVar("bFadeByAlpha");

// Both ends can come up, 1.0 included, so a caller that scales the result to an index has to keep
// the top value out itself.
float Random01() { return float(Rand()) / float(kRandMax); }
float Draw(const Vec2& range) { return GuiParticleSystem::DrawRange(range[0], range[1]); }
bool IsZero(const Vec2& range) { return range[0] == 0.0f && range[1] == 0.0f; }

// Writes only the 2 x 2 matrix and leaves the quad's centre and extents alone. At 90 degrees m00
// and m11 are about 0, m01 is 1 and m10 is -1.
void SetRotation(KRotatedQuad& quad, float degrees)
{
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    quad.m00 = c;
    quad.m01 = s;
    quad.m10 = -s;
    quad.m11 = c;
}

}  // namespace

// [SECTION] Life

GuiParticleSystem::GuiParticleSystem(Script::KClass* scriptClass, const char* name) : KObject(scriptClass, name) {}

GuiParticleSystem::~GuiParticleSystem() = default;

// Leaves the parent first, then destroys the child systems, then gives up the global list's
// reference, and only after that frees the pool, the cells and the material. KObject's own dispose
// comes last.
void GuiParticleSystem::Dispose()
{
    // KObject's dispose leaves the parent's children directly, so the child list is left here.
    if (childLink.list) decltype(childSystems)::Unlink(this);
    while (GuiParticleSystem* child = childSystems.Head()) {
        // Keeps the child's memory valid past its destructor, because the next line still compares
        // and may unlink it.
        KUnknownPtr<GuiParticleSystem> hold(child);
        DestroyManaged(child);
        // A child that did not unlink itself would stay at the head and this loop would never end.
        if (childSystems.Head() == child) decltype(childSystems)::Unlink(child);
    }
    if (globalLink.list) {
        GlobalListType::Unlink(this);
        ReleaseManaged(this);  // the list's reference; Dispose holds one of its own
    }
    FreePool();
    cells.Free();
    material.Release();
    KObject::Dispose();
}

void CreateGuiParticleSystem(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
{
    *out = KObject::Create<GuiParticleSystem>(scriptClass, name);
}

// Walks the script class and its bases by name, so derived script classes count too. A null class
// gives false.
bool GuiParticleSystem::IsParticleClass(const Script::KClass* scriptClass)
{
    for (const Script::KClass* k = scriptClass; k; k = k->base)
        if (k->name == "ClassGuiParticleSystem") return true;
    return false;
}

// A reversed range works as well, and equal ends give a constant. For 2 to 6 with a random factor
// of 0.25 the result is 3.
float GuiParticleSystem::DrawRange(float min, float max) { return min + (max - min) * Random01(); }

// Both ends are included: for 3 to 5 the remainder is taken by 3, giving 0 to 2, hence 3, 4 or 5.
// An empty or reversed range returns min, which also keeps the divisor positive.
int32_t GuiParticleSystem::DrawIntRange(int32_t min, int32_t max)
{
    if (min >= max) return min;
    // 64 bits: 0 .. 2^31 - 1 holds 2^31 values.
    return int32_t(int64_t(min) + int64_t(Rand()) % (int64_t(max) - int64_t(min) + 1));
}

// Without a script object the answer is 0, a value that Init would read as emitting until stopped.
float GuiParticleSystem::EmitterLifetime() const
{
    const Script::KThread* object = GetScriptObject();
    return object ? emitterLifetimeVar.Get(*object) : 0.0f;
}

// [SECTION] Init

void GuiParticleSystem::Init()
{
    KObject::Init();
    Script::KThread* object = GetScriptObject();
    if (!object) return;
    BuildCells();

    const KString* texture = Script::FindScriptString(textureVar.Get(*object));
    material = KMaterial::GetMaterial(texture ? *texture : KString());

    // This flag and burst must both be set before BuildPool, which reads burst to size the pool
    // and sets emissionFinished again when the pool comes out empty.
    emissionFinished = false;
    emitsForever = emitterLifetimeVar.Get(*object) < kTiny;
    const float emitDelay = emitDelayVar.Get(*object);
    burst = emitDelay < kTiny;
    hasRotation = !IsZero(rotationVar.Get(*object));
    hasAngularVelocity = !IsZero(angularVelocityVar.Get(*object));
    emitterAge = 0;
    // The timer starts one full delay ahead, so the first particle is due on the first running
    // update instead of one delay later.
    emitTimer = emitDelay;
    BuildPool();

    // With both times inside 0 to 1, the fade divisions in FinishParticle cannot meet a zero
    // divisor: a fade-in end of 0 or a fade-out start of 1 is never passed by a live particle's
    // age.
    fadeInEndVar.Set(*object, std::clamp(fadeInEndVar.Get(*object), 0.0f, 1.0f));
    fadeOutStartVar.Set(*object, std::clamp(fadeOutStartVar.Get(*object), 0.0f, 1.0f));
    ReadFrameVariables();
}

// Needs a script object, which Init has checked. Cells are numbered row by row: in a grid of 4
// columns and 2 rows, cell 5 is column 1 of row 1, so u is 0.25, v is 0.5, the width 0.25 and the
// height 0.5. The corrected grid size is written back to the script.
void GuiParticleSystem::BuildCells()
{
    const Script::KThread& object = *GetScriptObject();
    int32_t columns = std::max(uSubdivsVar.Get(object), 1), rows = std::max(vSubdivsVar.Get(object), 1);
    if (columns > kMaxSubdivs || rows > kMaxSubdivs) {
        Log("GuiParticleSystem::Init(): '%s' has a grid of %i x %i cells, cut to at most %i x %i.\n",
            GetFullName().CStr(), columns, rows, kMaxSubdivs, kMaxSubdivs);
        columns = std::min(columns, kMaxSubdivs);
        rows = std::min(rows, kMaxSubdivs);
    }
    uSubdivsVar.Set(object, columns);
    vSubdivsVar.Set(object, rows);
    const int32_t n = columns * rows;
    cells.Resize(n);
    for (int32_t i = 0; i < n; ++i)
        cells[i] = {float(i % columns) / float(columns), float(i / columns) / float(rows), 1.0f / float(columns),
                    1.0f / float(rows)};

    // The end is exclusive: with 8 cells, start 2 and end 6 select cells 2 to 5. A start past the
    // grid falls back to the last cell. An empty or reversed range, such as 0 and 0, selects the
    // whole grid.
    int32_t start = std::max(animStartVar.Get(object), 0), end = std::max(animEndVar.Get(object), 0);
    if (start >= n) start = n - 1;
    if (end > n) end = n;
    if (start < end) {
        firstCell = start;
        cellCount = end - start;
    } else {
        start = end = 0;
        firstCell = 0;
        cellCount = n;
    }
    animStartVar.Set(object, start);
    animEndVar.Set(object, end);
}

// MaxParticles decides the size when positive. Otherwise it is the longest life divided by the
// delay, rounded up, enough for every particle alive at once: a life of 1 to 2 seconds with a
// delay of 0.3 gives 7. A burst has no delay to divide by, so without MaxParticles its pool is
// empty.
void GuiParticleSystem::BuildPool()
{
    const Script::KThread& object = *GetScriptObject();
    FreePool();
    // Kept as a double until it has been capped, because a long life over a tiny delay can exceed
    // what an int32_t holds.
    double size = 0;
    if (maxParticlesVar.Get(object) > 0) {
        size = maxParticlesVar.Get(object);
    } else if (!burst) {
        const Vec2 life = lifetimeVar.Get(object);
        size = std::ceil(double(std::max(life[0], life[1])) / double(emitDelayVar.Get(object)));
    }
    if (!(size > 0)) size = 0;  // negative and NaN too
    if (size > kMaxPool) {
        Log("GuiParticleSystem::Init(): '%s' asks for %.0f particles, cut to %i.\n", GetFullName().CStr(), size,
            kMaxPool);
        size = kMaxPool;
    }
    const int32_t count = int32_t(size);
    particles.Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        particles[i].dead = true;
        // Chains the slots in index order, the last one ending the list. These are pointers into
        // the array, valid only as long as its storage stays put.
        particles[i].nextFree = i + 1 < count ? &particles[i + 1] : nullptr;
    }
    firstFree = count > 0 ? &particles[0] : nullptr;
    // With no slots nothing can ever be emitted, so the first running update may go straight to
    // ending the system.
    if (count == 0) emissionFinished = true;
}

// The free list head points into the array and has to be cleared with it. Update may call this
// again each frame while an emptied parent waits for its children.
void GuiParticleSystem::FreePool()
{
    particles.Free();
    firstFree = nullptr;
}

// Takes one copy of the settings that the per-particle code needs, so that code does not go back
// to the script for each particle. Script changes take effect at the next running update; without
// a script object the previous copy stays.
void GuiParticleSystem::ReadFrameVariables()
{
    const Script::KThread* object = GetScriptObject();
    if (!object) return;
    frame.coordsType = coordsTypeVar.Get(*object);
    frame.blendMode = blendModeVar.Get(*object);
    const Vec2 acceleration = accelerationVar.Get(*object);
    frame.acceleration[0] = acceleration[0];
    frame.acceleration[1] = acceleration[1];
    frame.fadeIn = fadeInVar.Get(*object) != 0;
    frame.fadeOut = fadeOutVar.Get(*object) != 0;
    frame.fadeByAlpha = fadeByAlphaVar.Get(*object) != 0;
    frame.randomSubdiv = randomSubdivVar.Get(*object) != 0;
    frame.fadeInEnd = fadeInEndVar.Get(*object);
    frame.fadeOutStart = fadeOutStartVar.Get(*object);
}

// [SECTION] Update

void GuiParticleSystem::Update(float dt)
{
    Script::KThread* object = GetScriptObject();
    // Positions are passed down even while the system is stopped. A parent at (100, 50) gives its
    // child that offset, and a child whose own position is (10, 0) then emits from (110, 50).
    if (object) {
        const Vec2 position = positionVar.Get(*object);
        emitterPosition[0] = position[0] + offset[0];
        emitterPosition[1] = position[1] + offset[1];
    }
    for (GuiParticleSystem* child = childSystems.Head(); child; child = decltype(childSystems)::Next(child)) {
        child->offset[0] = emitterPosition[0];
        child->offset[1] = emitterPosition[1];
    }
    KObject::Update(dt);
    DestroyEndedChildren();
    if (!running || !object) return;
    ReadFrameVariables();

    if (!emissionFinished) {
        if (burst) {
            while (firstFree) Emit();
            // Set after a single fill, so slots freed later are not filled again. Burst particles
            // are emitted before the update loop below and therefore already move in this frame.
            emissionFinished = true;
        } else if (!emitsForever) {
            emitterAge += dt;
            // Checked before EmitDue, so the update in which the lifetime runs out emits nothing
            // more.
            if (emitterAge > emitterLifetimeVar.Get(*object)) emissionFinished = true;
        }
    }

    int32_t live = 0;
    for (GuiParticle& particle : particles) {
        if (particle.dead) continue;
        UpdateParticle(particle, dt);
        if (!particle.dead) ++live;
    }

    // Timed emission follows the update loop, so slots freed in this frame can be reused at once
    // and new particles are drawn at age 0. The return keeps an emitting system going even when no
    // particle is live.
    if (!emissionFinished) {
        emitTimer += dt;
        EmitDue(emitDelayVar.Get(*object), &live);
        return;
    }
    // The pool can go as soon as the last particle is dead, but the system itself stays until its
    // child systems are gone, since destroying it would destroy them too.
    if (live == 0) {
        FreePool();
        if (childSystems.Count() == 0) End();
    }
}

void GuiParticleSystem::EmitDue(float emitDelay, int32_t* live)
{
    // Written as a negated test so that a NaN on either side emits nothing.
    if (!(emitDelay <= emitTimer)) return;
    // The due emissions counted at once: a tiny delay after a long frame must not loop per turn.
    double due = std::floor(double(emitTimer) / double(emitDelay));
    while (due > 0 && due * emitDelay > emitTimer) --due;
    while ((due + 1) * emitDelay <= emitTimer) ++due;
    // An exhausted pool ends the loop, yet the full due count is subtracted below: missed
    // emissions are dropped, not saved for later. With the timer at 0.35 and a delay of 0.1, three
    // are due and 0.05 is carried over.
    for (double i = 0; i < due && firstFree; ++i) {
        Emit();
        ++*live;
    }
    emitTimer = float(double(emitTimer) - due * double(emitDelay));
}

// Destroying a listed system here would pull it out from under the loop that is updating it, hence
// the flag. In the other case the object is destroyed on return, so the caller must not touch a
// member afterwards; Update calls this as its last step.
void GuiParticleSystem::End()
{
    if (globalLink.list || childLink.list) {
        ended = true;
        return;
    }
    DestroyManaged(this);  // nobody walks this system: it goes at once
}

void GuiParticleSystem::DestroyEndedChildren()
{
    GuiParticleSystem* child = childSystems.Head();
    while (child) {
        // Read before the child is destroyed, because its dispose unlinks it and the link would
        // lead nowhere.
        GuiParticleSystem* next = decltype(childSystems)::Next(child);
        if (child->ended) {
            KUnknownPtr<GuiParticleSystem> hold(child);
            DestroyManaged(child);
        }
        child = next;
    }
}

// [SECTION] Particles

void GuiParticleSystem::Emit()
{
    // Takes the head of the free list. With no free slot or no script object nothing is changed.
    GuiParticle* particle = firstFree;
    const Script::KThread* object = GetScriptObject();
    if (!particle || !object) return;
    firstFree = particle->nextFree;
    particle->nextFree = nullptr;
    particle->age = 0;
    particle->dead = false;
    float life = Draw(lifetimeVar.Get(*object));
    // The negated test also catches NaN, so the division below has a usable divisor.
    if (!(life >= kMinLife)) life = kMinLife;
    // Age runs from 0 to 1 over the whole life, whatever its length: a life of 2 seconds gives a
    // rate of 0.5 per second.
    particle->lifeRate = 1.0f / life;
    particle->mass = Draw(massVar.Get(*object));

    const std::array<float, 8> colours = colorVar.Get(*object);
    // One factor serves all four channels, so the result is a true blend of the two colours. Red
    // to blue with 0.25 gives (0.75, 0, 0.25).
    const float factor = Random01();
    for (int k = 0; k < 4; ++k) particle->colour[k] = colours[k] + (colours[4 + k] - colours[k]) * factor;

    particle->cell = firstCell;
    // The small reduction keeps a random value of 1.0 inside the range: with 4 cells, 3.999
    // truncates to 3, not 4.
    if (cellCount >= 2 && frame.randomSubdiv) particle->cell = firstCell + int32_t((float(cellCount) - 0.001f) * Random01());
    const GuiParticleCell& cell = cells[particle->cell];
    particle->quad.u = cell.u;
    particle->quad.v = cell.v;
    particle->quad.uWidth = cell.du;
    particle->quad.vHeight = cell.dv;

    const Vec4 area = emitPositionVar.Get(*object);
    particle->position[0] = area[0] + (area[2] - area[0]) * Random01();
    particle->position[1] = area[1] + (area[3] - area[1]) * Random01();
    // In this mode the emitter position is added once, at birth, so particles stay behind when the
    // emitter moves. The other modes add it in PlaceByCoords on every update and follow the
    // emitter.
    if (frame.coordsType == 0) {
        particle->position[0] += emitterPosition[0];
        particle->position[1] += emitterPosition[1];
    }
    const Vec4 velocity = velocityVar.Get(*object);
    particle->velocity[0] = velocity[0] + (velocity[2] - velocity[0]) * Random01();
    particle->velocity[1] = velocity[1] + (velocity[3] - velocity[1]) * Random01();
    particle->size = Draw(sizeVar.Get(*object));
    particle->sizeSpeed = Draw(sizeSpeedVar.Get(*object));

    if (hasAngularVelocity) {
        particle->angularVelocity = Draw(angularVelocityVar.Get(*object));
        if (hasRotation) particle->angle = Draw(rotationVar.Get(*object));
    } else if (hasRotation) {
        particle->angle = Draw(rotationVar.Get(*object));
        SetRotation(particle->quad, particle->angle);
    } else {
        // A reused slot still holds the matrix of its previous particle, so the identity has to be
        // written out.
        particle->quad.m00 = particle->quad.m11 = 1;
        particle->quad.m01 = particle->quad.m10 = 0;
    }
    // Drawn this frame already: the record gets what an update of no time would give it, not
    // the last quad of the particle's previous life.
    PlaceByCoords(*particle, particle->position[0], particle->position[1]);
    FinishParticle(*particle, 0);
}

// Returns false when the particle dies in this step and puts its slot at the head of the free
// list, to be reused first. A surviving particle has an age below 1, which the cell choice and the
// fades in FinishParticle rely on.
bool GuiParticleSystem::AgeParticle(GuiParticle& particle, float dt)
{
    particle.age += particle.lifeRate * dt;
    if (particle.age < 1.0f) return true;
    particle.dead = true;
    particle.nextFree = firstFree;
    firstFree = &particle;
    return false;
}

void GuiParticleSystem::UpdateParticle(GuiParticle& particle, float dt)
{
    if (!AgeParticle(particle, dt)) return;
    // Mass multiplies the acceleration here, so a larger mass speeds up faster. Velocity changes
    // before position: from rest, with acceleration 10, mass 2 and dt 0.1, the velocity becomes 2
    // and the particle moves 0.2 in the same step.
    const float push = dt * particle.mass;
    particle.velocity[0] += frame.acceleration[0] * push;
    particle.velocity[1] += frame.acceleration[1] * push;
    particle.position[0] += particle.velocity[0] * dt;
    particle.position[1] += particle.velocity[1] * dt;
    PlaceByCoords(particle, particle.position[0], particle.position[1]);
    FinishParticle(particle, dt);
}

// Turns the particle's stored pair into a screen centre. In the polar modes a radius of 10 at 90
// degrees lands 10 units along y from the emitter, and velocity then acts as radial and angular
// speed. An unknown mode puts every particle on the emitter.
void GuiParticleSystem::PlaceByCoords(GuiParticle& particle, float x, float y) const
{
    KRotatedQuad& quad = particle.quad;
    switch (frame.coordsType) {
    case 0:
        quad.centreX = x;
        quad.centreY = y;
        break;
    case 1:
        quad.centreX = emitterPosition[0] + x;
        quad.centreY = emitterPosition[1] + y;
        break;
    case 2:
    case 3:  // (radius, angle in degrees)
        quad.centreX = emitterPosition[0] + x * std::cos(y * kDegrees);
        quad.centreY = emitterPosition[1] + x * std::sin(y * kDegrees);
        break;
    default:
        quad.centreX = emitterPosition[0];
        quad.centreY = emitterPosition[1];
        break;
    }
}

void GuiParticleSystem::FinishParticle(GuiParticle& particle, float dt) const
{
    KRotatedQuad& quad = particle.quad;
    particle.size += particle.sizeSpeed * dt;
    // Size is the full edge length; the corners are offsets from the quad's centre.
    quad.left = quad.top = -particle.size / 2;
    quad.right = quad.bottom = particle.size / 2;

    if (cellCount > 1 && !frame.randomSubdiv) {
        // Plays the cells once over the particle's life: with firstCell 2, 4 cells and age 0.6,
        // the offset is 2 and cell 4 is shown. An age below 1 keeps the index inside the range.
        particle.cell = firstCell + int32_t(float(cellCount) * particle.age);
        const GuiParticleCell& cell = cells[particle.cell];
        quad.u = cell.u;
        quad.v = cell.v;
        quad.uWidth = cell.du;
        quad.vHeight = cell.dv;
    }

    const float* c = particle.colour;
    KColour& out = particle.drawColour;
    out = {c[0], c[1], c[2], c[3]};
    // Opacity enters only in this branch; with all three flags off the particle keeps its plain
    // colour. The factors multiply: a fade-in end of 0.2 at age 0.05 gives 0.25, and a fade-out
    // start of 0.8 at age 0.9 gives 0.5.
    if (frame.fadeByAlpha || frame.fadeIn || frame.fadeOut) {
        float f = opacity;
        if (frame.fadeIn && particle.age < frame.fadeInEnd) f *= particle.age / frame.fadeInEnd;
        if (frame.fadeOut && particle.age > frame.fadeOutStart)
            f *= 1.0f - (particle.age - frame.fadeOutStart) / (1.0f - frame.fadeOutStart);
        if (frame.fadeByAlpha) f *= c[3];
        if (f != 1.0f) {
            // At a factor of 0 mode 2 gives white and mode 5 black, both with alpha 1. Other modes
            // keep the colour and carry the factor in alpha, replacing the particle's own alpha
            // unless bFadeByAlpha multiplied it in.
            if (frame.blendMode == 2)
                out = {1 - f * c[0], 1 - f * c[1], 1 - f * c[2], 1};
            else if (frame.blendMode == 5)
                out = {f * c[0], f * c[1], f * c[2], 1};
            else
                out = {c[0], c[1], c[2], f};
        }
    }

    if (hasAngularVelocity) {
        particle.angle += particle.angularVelocity * dt;
        SetRotation(quad, particle.angle);
    }
}

// [SECTION] Running, opacity, emission

void GuiParticleSystem::Start()
{
    running = true;
    for (GuiParticleSystem* child = childSystems.Head(); child; child = decltype(childSystems)::Next(child))
        child->Start();
}

// Freezes the simulation without removing anything: live particles keep their last quads and
// Render still draws them.
void GuiParticleSystem::Stop()
{
    running = false;
    for (GuiParticleSystem* child = childSystems.Head(); child; child = decltype(childSystems)::Next(child))
        child->Stop();
}

// Particles pick up the new value when their colour is next computed, so a stopped system does not
// show it until it runs again.
void GuiParticleSystem::SetOpacity(float value)
{
    opacity = value;
    for (GuiParticleSystem* child = childSystems.Head(); child; child = decltype(childSystems)::Next(child))
        child->SetOpacity(value);
}

// Live particles finish their lives, after which a running Update ends the system.
void GuiParticleSystem::StopEmission()
{
    emissionFinished = true;
    for (GuiParticleSystem* child = childSystems.Head(); child; child = decltype(childSystems)::Next(child))
        child->StopEmission();
}

// [SECTION] Tree

bool GuiParticleSystem::Attach(KObject* child)
{
    if (!KObject::Attach(child)) return false;
    auto* system = dynamic_cast<GuiParticleSystem*>(child);
    // Both the C++ type and the script class must match. Any other child is attached as an
    // ordinary object and gets no offset, start, stop or render call from here.
    if (system && IsParticleClass(child->GetClass())) childSystems.MoveToTail(system);
    return true;
}

bool GuiParticleSystem::Detach(KObject* child)
{
    auto* system = dynamic_cast<GuiParticleSystem*>(child);
    if (system) childSystems.RemoveIfMember(system);
    return KObject::Detach(child);
}

// [SECTION] Drawing

void GuiParticleSystem::Render(KRenderer2D& renderer, bool force)
{
    // The early return skips the children as well. Force applies to this system alone, since
    // children are called with false.
    if (!drawnByGlobalPass && !force) return;
    KRenderMaterial* drawn = material.Live();
    for (const GuiParticle& particle : particles)
        if (!particle.dead) renderer.DrawRotatedQuads(drawn, particle.drawColour, 1, &particle.quad);
    for (GuiParticleSystem* child = childSystems.Head(); child; child = decltype(childSystems)::Next(child))
        child->Render(renderer, false);
}

// [SECTION] The global list

KUnknownPtr<GuiParticleSystem> GuiParticleSystem::Spawn(const KString& prefabName)
{
    KUnknownPtr<KObject> prefab = FindPrefab(prefabName);
    if (!prefab || !IsParticleClass(prefab->GetClass())) return KUnknownPtr<GuiParticleSystem>();
    KUnknownPtr<KObject> clone = prefab->Clone(KString());
    KUnknownPtr<GuiParticleSystem> system(dynamic_cast<GuiParticleSystem*>(clone.Live()));
    if (!system) return system;
    system->Init();
    // Tested again because Init may run script code that destroys the new system.
    if (!system) return system;
    GlobalList().MoveToTail(system.Get());
    system->AddRef();  // the list's reference
    return system;
}

void GuiParticleSystem::UpdateAll(float dt)
{
    KUnknownPtr<GuiParticleSystem> system(GlobalList().Head());
    while (system) {
        system->Update(dt);
        if (!system) break;  // destroyed by something its update ran: the walk ends
        // Taken after the update, so a system spawned during it is still reached at the tail, and
        // before the destroy, which unlinks this one.
        KUnknownPtr<GuiParticleSystem> next(GlobalListType::Next(system.Get()));
        if (system->ended) DestroyManaged(system.Get());
        system = next;
    }
}

void GuiParticleSystem::RenderAll(KRenderer2D& renderer)
{
    for (GuiParticleSystem* system = GlobalList().Head(); system; system = GlobalListType::Next(system))
        system->Render(renderer, false);
}

void GuiParticleSystem::ClearAll()
{
    while (GuiParticleSystem* system = GlobalList().Head()) {
        KUnknownPtr<GuiParticleSystem> hold(system);
        DestroyManaged(system);
        if (GlobalList().Head() == system) {  // its dispose was already under way
            GlobalListType::Unlink(system);
            ReleaseManaged(system);
        }
    }
}

// Covers the listed systems only, not their children. Slots are summed over all of them, but live
// particles only over the running ones. A null pointer is ignored.
void GuiParticleSystem::GetStatistics(GuiParticleStats* out)
{
    if (!out) return;
    *out = {};
    for (GuiParticleSystem* system = GlobalList().Head(); system; system = GlobalListType::Next(system)) {
        ++out->systems;
        out->slots += system->particles.Count();
        if (!system->running) continue;
        ++out->running;
        for (const GuiParticle& particle : system->particles)
            if (!particle.dead) ++out->particles;
    }
}

}  // namespace KEngine
