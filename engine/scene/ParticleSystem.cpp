/*
 * Simulates a fixed pool of particles and writes their quads in place for drawing. Init sizes the
 * pool and the quad array alike, so pool[i] draws through quads[i], and links the dead particles
 * into a free list. Update runs the emission timer, and Emit takes the list's head and draws its
 * starting values from script ranges. UpdateParticle then moves a live particle, fills its quad
 * and widens the shared bounds, or returns it to the list at age 1. Destroy sets a flag, and
 * Update ends the entity once no particle is alive.
 */
#include "engine/scene/ParticleSystem.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Log.h"
#include "engine/resources/KMaterial.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {

using Script::ScriptAddress;
using Script::ScriptBlockVariable;
using Script::ScriptVariable;

struct Range {
    float minimum, maximum;
};
struct Box {
    Vec3 corners[2];  // minimum, maximum
};
using ColourRange = std::array<float, 8>;  // first colour, then second, each r g b a
// Pins the sizes to 2, 6 and 8 packed floats, so padding or a changed Vec3 stops the build instead
// of shifting the values.
static_assert(sizeof(Range) == 8 && sizeof(Box) == 24 && sizeof(ColourRange) == 32);

constexpr float kDegreesToRadians = 0.017453293f;
constexpr float kRotationPi = 3.1415927f;
constexpr int32_t kWorldSystem = 0;
constexpr int32_t kPolarSystem = 2;
constexpr int32_t kSphericalSystem = 3;
// In these two blend modes a fade goes into the colour and alpha becomes 1; in the others the fade
// becomes the alpha.
constexpr int32_t kBlendScaled = 5;
constexpr int32_t kBlendInverted = 2;

// [SECTION] Script variables, found once per class

ScriptVariable<float> emitDelayVariable("EmitDelay");
ScriptVariable<int32_t> maxParticlesVariable("MaxParticles");
ScriptVariable<float> emitterLifetimeVariable("EmitterLifetime");
ScriptVariable<int32_t> autoDestroyVariable("bAutoDestroy");
ScriptVariable<int32_t> coordinateSystemVariable("CoordinateSystem");
ScriptVariable<ScriptAddress> textureVariable("Texture");
ScriptVariable<int32_t> blendModeVariable("BlendMode");
ScriptVariable<int32_t> uSubdivsVariable("NumUSubdivs");
ScriptVariable<int32_t> vSubdivsVariable("NumVSubdivs");
ScriptVariable<int32_t> randomSubdivVariable("bRandomSubdiv");
ScriptVariable<int32_t> animStartVariable("AnimStart");
ScriptVariable<int32_t> animEndVariable("AnimEnd");
ScriptVariable<Range> lifetimeVariable("Lifetime");
ScriptVariable<Range> massVariable("Mass");
ScriptVariable<Range> sizeVariable("Size");
ScriptVariable<Range> sizeSpeedVariable("SizeSpeed");
ScriptVariable<Range> rotationVariable("Rotation");
ScriptVariable<Range> angularVelocityVariable("AngularVelocity");
ScriptBlockVariable<Box> emitPositionVariable("EmitPosition");
ScriptBlockVariable<Box> velocityVariable("Velocity");
ScriptBlockVariable<ColourRange> particleColorVariable("ParticleColor");
ScriptVariable<Vec3> accelerationVariable("Acceleration");
ScriptVariable<int32_t> fadeInVariable("bFadeIn");
ScriptVariable<float> fadeInEndVariable("FadeInEndTime");
ScriptVariable<int32_t> fadeOutVariable("bFadeOut");
ScriptVariable<float> fadeOutStartVariable("FadeOutStartTime");
ScriptVariable<int32_t> fadeByAlphaVariable("bFadeByAlpha");
ScriptVariable<int32_t> sortingByZVariable("bSortingByZ");

// Linear between the ends: {2, 6} with a RandomUnit() of 0.25 gives 3. Equal ends give that value,
// though a random number is still used up.
float Draw(const Range& range) { return range.minimum + (range.maximum - range.minimum) * RandomUnit(); }

}  // namespace

Vec3 RandomInBox(const Vec3 box[2])
{
    // A separate random number per axis spreads the points through the box; one shared number
    // would keep them on its diagonal.
    const float x = box[0].x + (box[1].x - box[0].x) * RandomUnit();
    const float y = box[0].y + (box[1].y - box[0].y) * RandomUnit();
    const float z = box[0].z + (box[1].z - box[0].z) * RandomUnit();
    return {x, y, z};
}

void RandomColor(const float colours[8], float out[4])
{
    // The channels vary independently, so the result need not lie on the straight blend: red to
    // blue can also give a purple or a near black.
    for (int i = 0; i < 4; ++i) out[i] = colours[i] + (colours[4 + i] - colours[i]) * RandomUnit();
}

// What every particle of one update reads, read once.
struct ParticleSystem::FrameVariables {
    int32_t coordinateSystem = 0;
    int32_t blendMode = 0;
    int32_t animStart = 0, animEnd = 0;
    Vec3 acceleration;
    bool fadeIn = false, fadeOut = false, fadeByAlpha = false;
    float fadeInEnd = 0.0f, fadeOutStart = 0.0f;
    bool randomSubdiv = false, sortingByZ = false;
};

// [SECTION] Life

ParticleSystem::ParticleSystem(Script::KClass* scriptClass, const char* name) : Entity(scriptClass, name) {}

ParticleSystem::~ParticleSystem() = default;

void CreateParticleSystem(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<ParticleSystem>(out, scriptClass, objectName);
}

void ParticleSystem::WriteScriptDefaults()
{
    Entity::WriteScriptDefaults();
    Script::KThread* script = LiveScript();
    if (!script) return;
    lifetimeVariable.Set(*script, {1.0f, 1.0f});
    // The pair is set as a whole, so the maximum is read back first to survive the new minimum.
    // The same goes for the size.
    massVariable.Set(*script, {1.0f, massVariable.Get(*script).maximum});
    sizeVariable.Set(*script, {1.0f, sizeVariable.Get(*script).maximum});
    ColourRange white;
    white.fill(1.0f);
    particleColorVariable.Set(*script, white);
}

int32_t ParticleSystem::CoordinateSystem() const
{
    Script::KThread* script = LiveScript();
    // Without a live script the system counts as world, so no batch offset is applied.
    return script ? coordinateSystemVariable.Get(*script) : kWorldSystem;
}

int32_t ParticleSystem::LiveCount() const
{
    int32_t live = 0;
    for (const Particle& particle : pool) live += particle.dead ? 0 : 1;
    return live;
}

// [SECTION] Init

void ParticleSystem::Init()
{
    Entity::Init();
    Script::KThread* script = LiveScript();
    if (!script) return;
    remainingLifetime = emitterLifetimeVariable.Get(*script);
    hasLifetime = remainingLifetime > kTiny;
    // The burst flag must be settled before PoolSize, which uses it to avoid dividing by a delay
    // of 0.
    if (emitDelayVariable.Get(*script) < kTiny) {
        emitDelayVariable.Set(*script, 0.0f);
        burst = true;
    }
    const int32_t size = PoolSize(*script);
    // Written back so that scripts see the size in use, after the computing and the cut to
    // kMaxPool.
    maxParticlesVariable.Set(*script, size);
    // The free list keeps raw pointers into the pool, so the pool gets its size before any link is
    // made and must not be resized while they are in use.
    pool.Resize(size);
    batch.quads.Resize(size);

    const KString* texture = Script::FindScriptString(textureVariable.Get(*script));
    batch.material = KMaterial::GetMaterial(texture ? *texture : KString());

    rotating = rotationVariable.Get(*script).minimum != 0.0f || angularVelocityVariable.Get(*script).minimum != 0.0f;
    const Box emitBox = emitPositionVariable.Get(*script);
    const Vec3 &low = emitBox.corners[0], &high = emitBox.corners[1];
    // With equal corners Emit takes the first one and skips the three random draws. The choice is
    // made here once, while the corners are read again at each emission.
    boxEmission = low.x != high.x || low.y != high.y || low.z != high.z;
    const bool randomSubdiv = randomSubdivVariable.Get(*script) != 0;
    // A random cell is picked at birth and kept, so it rules out stepping through the cells with
    // age.
    animated = !randomSubdiv && animStartVariable.Get(*script) != animEndVariable.Get(*script);
    cells.Resize(0);
    if (randomSubdiv || animated) BuildCells(*script);

    firstFree = nullptr;
    // Each particle is pushed at the front, so the list starts with the highest index and the
    // first Emit takes pool[size - 1].
    for (int32_t i = 0; i < size; ++i) {
        batch.quads[i].hidden = 1;
        Particle& particle = pool[i];
        particle.dead = true;
        particle.nextFree = firstFree;
        firstFree = &particle;
    }
    batch.deviceFlag2 = sortingByZVariable.Get(*script) != 0 ? 0 : 1;
    // Each Emit takes one particle off the list, so the loop ends with the whole pool alive.
    // Update emits nothing more for a burst.
    if (burst)
        while (firstFree) Emit();
}

int32_t ParticleSystem::PoolSize(const Script::KThread& script)
{
    // In double: a long life over a short delay leaves the int range, and NaN must not reach a cast.
    double size = maxParticlesVariable.Get(script);
    if (size < 1.0) {
        const double longest = lifetimeVariable.Get(script).maximum, delay = emitDelayVariable.Get(script);
        // Enough for the longest life at a steady rate, plus one: life 2 and delay 0.25 give 8 + 1
        // = 9.
        size = burst ? kBurstPool : std::ceil(longest / delay) + 1.0;
    }
    // Written as a negated test so that NaN also gives an empty pool, in which Emit finds nothing
    // to take.
    if (!(size > 0.0)) return 0;
    if (size > kMaxPool) {
        Log("ParticleSystem::Init(): '%s' asks for %.0f particles, cut to %i.\n", GetFullName().CStr(), size, kMaxPool);
        return kMaxPool;
    }
    return int32_t(size);
}

void ParticleSystem::BuildCells(const Script::KThread& script)
{
    // At least 1 on each side keeps the divisions below valid, and the upper limit bounds the cell
    // count.
    const int32_t columns = std::clamp(uSubdivsVariable.Get(script), 1, kMaxSubdivs);
    const int32_t rows = std::clamp(vSubdivsVariable.Get(script), 1, kMaxSubdivs);
    const int32_t n = columns * rows;
    cells.Resize(n);
    for (int32_t i = 0; i < n; ++i) {
        // Cells run along a row first. With 4 columns and 2 rows, cell 5 is column 1, row 1: u
        // from 0.25 to 0.5, v from 0.5 to 1.
        const float uMin = float(i % columns) / float(columns), vMin = float(i / columns) / float(rows);
        cells[i] = {uMin, vMin, uMin + 1.0f / float(columns), vMin + 1.0f / float(rows)};
    }
}

int32_t ParticleSystem::ClampCell(double cell) const
{
    if (cells.IsEmpty() || !(cell > 0.0)) return 0;  // NaN too
    // The limit is applied in double before the cast, since converting a value outside the int32_t
    // range is undefined. With 8 cells, 2.9 gives 2 and 50 gives 7.
    return int32_t(std::min(std::trunc(cell), double(cells.Count() - 1)));
}

// [SECTION] Emit

void ParticleSystem::Emit()
{
    Particle* particle = firstFree;
    Script::KThread* script = LiveScript();
    // Both are tested before the list is touched, so a failed call loses no particle.
    if (!particle || !script) return;
    firstFree = particle->nextFree;
    particle->nextFree = nullptr;
    particle->age = 0.0f;
    particle->dead = false;

    float life = Draw(lifetimeVariable.Get(*script));
    if (!(life >= kMinLife)) life = kMinLife;  // 0, negative and NaN too
    // The age runs from 0 to 1 whatever the life: a life of 2 seconds gives a rate of 0.5. The
    // floor above keeps this division finite for a life of 0.
    particle->ageRate = 1.0f / life;
    particle->mass = Draw(massVariable.Get(*script));

    const ColourRange colours = particleColorVariable.Get(*script);
    RandomColor(colours.data(), particle->colour);

    const int32_t animStart = animStartVariable.Get(*script), animEnd = animEndVariable.Get(*script);
    if (randomSubdivVariable.Get(*script) == 0) {
        // Without a grid the number is stored unclamped, which does no harm because UpdateParticle
        // looks up a cell only when the grid has some.
        particle->cell = cells.IsEmpty() ? animStart : ClampCell(animStart);
    } else if (animStart != animEnd) {
        // Subtracted in 64 bits, as two int32_t values far apart would overflow. Start 0, end 4
        // and a random 0.9 give 3.6, so cell 3.
        const double span = double(int64_t(animEnd) - int64_t(animStart));
        particle->cell = ClampCell(double(animStart) + std::trunc(span * double(RandomUnit())));
    } else {
        // Equal start and end mean the whole grid: 8 cells and a random 0.5 give 3.5, so cell 3.
        particle->cell = ClampCell(std::trunc(double(cells.Count() - 1) * double(RandomUnit())));
    }

    const Box emitBox = emitPositionVariable.Get(*script);
    particle->position = boxEmission ? RandomInBox(emitBox.corners) : emitBox.corners[0];
    // World particles take the emitter's place at birth and stay behind when it moves. In the
    // other systems the position stays relative to the batch, which SetRenderPosition moves.
    if (coordinateSystemVariable.Get(*script) == kWorldSystem) {
        const Vec3 at = ProjectToScreen();
        particle->position = {particle->position.x + at.x, particle->position.y + at.y, particle->position.z + at.z};
    }
    particle->velocity = RandomInBox(velocityVariable.Get(*script).corners);

    if (rotating) {
        particle->angle = Draw(rotationVariable.Get(*script));
        particle->angularVelocity = Draw(angularVelocityVariable.Get(*script));
    } else {
        particle->angle = particle->angularVelocity = 0.0f;
    }
    particle->size = Draw(sizeVariable.Get(*script));
    particle->sizeSpeed = Draw(sizeSpeedVariable.Get(*script));
}

// [SECTION] Update

void ParticleSystem::Update(float dt)
{
    KUnknownPtr<ParticleSystem> hold(this);
    Entity::Update(dt);
    // The base update can leave the entity gone or killed, so this is tested before any member is
    // used.
    if (!hold || IsKilled()) return;
    Script::KThread* script = LiveScript();
    if (!script) return;

    // The timer stands still while emission is off, so Resume does not release a backlog. Live
    // particles go on moving either way.
    if (!stopped && !finished) {
        emitTimer += dt;
        if (!burst) EmitDue(emitDelayVariable.Get(*script));
    }

    FrameVariables frame;
    frame.coordinateSystem = coordinateSystemVariable.Get(*script);
    frame.blendMode = blendModeVariable.Get(*script);
    frame.animStart = animStartVariable.Get(*script);
    frame.animEnd = animEndVariable.Get(*script);
    frame.acceleration = accelerationVariable.Get(*script);
    frame.fadeIn = fadeInVariable.Get(*script) != 0;
    frame.fadeOut = fadeOutVariable.Get(*script) != 0;
    frame.fadeByAlpha = fadeByAlphaVariable.Get(*script) != 0;
    frame.fadeInEnd = fadeInEndVariable.Get(*script);
    frame.fadeOutStart = fadeOutStartVariable.Get(*script);
    frame.randomSubdiv = randomSubdivVariable.Get(*script) != 0;
    frame.sortingByZ = sortingByZVariable.Get(*script) != 0;

    // The box starts at 10 on either side of the origin and can just grow, so the radius is at
    // least about 17.3 even with no particle alive.
    boundsMin = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
    boundsMax = {kBoundsStart, kBoundsStart, kBoundsStart};
    bool anyAlive = false;
    // Runs after the emission, so a newborn particle gets its first step and a visible quad in
    // this same update.
    for (int32_t i = 0; i < pool.Count(); ++i) {
        Particle& particle = pool[i];
        if (particle.dead) continue;
        UpdateParticle(particle, batch.quads[i], frame, dt);
        anyAlive = anyAlive || !particle.dead;
    }
    const Vec3 d{boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z};
    radius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / 2.0f;

    // Checked before the test for live particles, so a lifetime that runs out with nothing alive
    // ends the entity in this update.
    if (hasLifetime) {
        remainingLifetime -= dt;
        if (remainingLifetime <= 0.0f) Destroy();
    }
    if (!anyAlive) {
        if (autoDestroyVariable.Get(*script) != 0) Destroy();
        // The qualified call ends the entity itself; this class's own Destroy would merely set the
        // flag again.
        if (finished) Entity::Destroy();
    }
}

void ParticleSystem::EmitDue(float emitDelay)
{
    // One particle per full delay: a delay of 0.1 and a timer of 0.35 emit three and leave about
    // 0.05. The test is strict, so a timer equal to the delay waits.
    while (emitDelay < emitTimer) {
        if (!firstFree) {
            // A delay a script set to 0 or less after Init leaves nothing to count down.
            if (!(emitDelay > 0.0f)) {
                emitTimer = 0.0f;
                return;
            }
            // What the loop would take off one delay at a time, at once, so that a long frame
            // ends: the timer left in (0, delay] as the loop leaves it.
            const double delay = emitDelay, timer = emitTimer;
            // Delay 0.25 and timer 1.0 take off (4 - 1) delays and leave 0.25, as the strict loop
            // test would.
            const float left = float(timer - (std::ceil(timer / delay) - 1.0) * delay);
            // Rounding to float can push the result out of the range; the full delay is then used.
            emitTimer = left > 0.0f && left <= emitDelay ? left : emitDelay;
            return;
        }
        Emit();
        emitTimer -= emitDelay;
    }
}

void ParticleSystem::UpdateParticle(Particle& particle, ParticleQuad& quad, const FrameVariables& frame, float dt)
{
    particle.age += particle.ageRate * dt;
    if (particle.age >= 1.0f) {
        quad.hidden = 1;
        particle.dead = true;
        // The particle becomes the list's head, so the latest to die is the first to be reused.
        // Its quad was hidden above, as dead particles are skipped from now on.
        particle.nextFree = firstFree;
        firstFree = &particle;
        return;
    }
    // Mass multiplies the acceleration rather than dividing it: mass 2, acceleration 10 and dt 0.1
    // add 2 to the velocity.
    const float push = particle.mass * dt;
    particle.velocity.x += frame.acceleration.x * push;
    particle.velocity.y += frame.acceleration.y * push;
    particle.velocity.z += frame.acceleration.z * push;
    particle.position.x += particle.velocity.x * dt;
    particle.position.y += particle.velocity.y * dt;
    particle.position.z += particle.velocity.z * dt;
    particle.angle += particle.angularVelocity * dt;
    particle.size += particle.sizeSpeed * dt;

    if (animated) {
        const double span = double(int64_t(frame.animEnd) - int64_t(frame.animStart) + 1);
        // The + 1 in the span gives the last cell its share of the life: cells 0 to 3 make a span
        // of 4, so age 0.6 gives 2.4, cell 2.
        particle.cell = ClampCell(span * double(particle.age) + double(frame.animStart));
    }

    const float* c = particle.colour;
    float colour[4] = {c[0], c[1], c[2], c[3]};
    if (frame.fadeByAlpha || frame.fadeIn || frame.fadeOut) {
        float f = 1.0f;
        // With an end of 0.2, age 0.05 gives 0.25. An end of 0 never divides, because the age is
        // not below it.
        if (frame.fadeIn && particle.age < frame.fadeInEnd) f = particle.age / frame.fadeInEnd;
        // Replaces the fade-in where both apply. A start of 0.6 and age 0.9 give about 0.25; a
        // start of 1 is never passed, so the divisor stays above 0.
        if (frame.fadeOut && particle.age > frame.fadeOutStart)
            f = 1.0f - (particle.age - frame.fadeOutStart) / (1.0f - frame.fadeOutStart);
        if (frame.fadeByAlpha) f *= c[3];
        if (f != 1.0f) {
            if (frame.blendMode == kBlendScaled) {
                colour[0] = c[0] * f, colour[1] = c[1] * f, colour[2] = c[2] * f, colour[3] = 1.0f;
            } else if (frame.blendMode == kBlendInverted) {
                colour[0] = 1.0f - c[0] * f, colour[1] = 1.0f - c[1] * f, colour[2] = 1.0f - c[2] * f;
                colour[3] = 1.0f;
            } else {
                colour[3] = f;
            }
        }
    }
    quad.colour = PackColor(colour);
    quad.hidden = 0;

    const Vec3 p = particle.position;
    Vec3 centre = p;
    // In the polar system x is a distance and y an angle in degrees, so (10, 90, 0) lands at about
    // (0, 10, 0). Velocity and acceleration act on these values before the conversion.
    if (frame.coordinateSystem == kPolarSystem) {
        const float a = p.y * kDegreesToRadians;
        centre = {p.x * std::cos(a), p.x * std::sin(a), p.z};
    } else if (frame.coordinateSystem == kSphericalSystem) {
        // Here z is an elevation in degrees: (10, 0, 90) lands at about (0, 0, 10).
        const float azimuth = p.y * kDegreesToRadians, elevation = p.z * kDegreesToRadians;
        centre = {p.x * std::cos(elevation) * std::cos(azimuth), p.x * std::cos(elevation) * std::sin(azimuth),
                  p.x * std::sin(elevation)};
    }
    if (frame.sortingByZ) centre.z = 0.0f;
    quad.centre[0] = centre.x, quad.centre[1] = centre.y, quad.centre[2] = centre.z;
    // The bounds take in quad centres, not their extents, and come after z is flattened for
    // sorting.
    boundsMin = {std::min(boundsMin.x, centre.x), std::min(boundsMin.y, centre.y), std::min(boundsMin.z, centre.z)};
    boundsMax = {std::max(boundsMax.x, centre.x), std::max(boundsMax.y, centre.y), std::max(boundsMax.z, centre.z)};

    const float h = particle.size / 2.0f;
    // The corner order must match both texture tables below, which put the largest v at y = -h;
    // otherwise the image would twist across the quad.
    const float offsets[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    float cosine = 1.0f, sine = 0.0f;
    if (rotating) {
        const float a = particle.angle * kRotationPi / 180.0f;
        cosine = std::cos(a), sine = std::sin(a);
    }
    static constexpr float kWholeTexture[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // The grid is built in Init alone, so a script that turns on random cells later finds it empty
    // and gets the whole texture.
    const bool fromCell = (frame.randomSubdiv || animated) && !cells.IsEmpty();
    const ParticleCell cell = fromCell ? cells[particle.cell] : ParticleCell{};
    const float fromCellUV[4][2] = {
        {cell.uMin, cell.vMax}, {cell.uMax, cell.vMax}, {cell.uMax, cell.vMin}, {cell.uMin, cell.vMin}};
    for (int i = 0; i < 4; ++i) {
        ParticleCorner& corner = quad.corners[i];
        const float x = offsets[i][0], y = offsets[i][1];
        corner.offsetX = rotating ? x * cosine - y * sine : x;
        corner.offsetY = rotating ? x * sine + y * cosine : y;
        corner.offsetZ = 0.0f;
        corner.u = fromCell ? fromCellUV[i][0] : kWholeTexture[i][0];
        corner.v = fromCell ? fromCellUV[i][1] : kWholeTexture[i][1];
    }
}

// [SECTION] Replaced operations

Vec3 ParticleSystem::GetCenter()
{
    Vec3 centre{(boundsMin.x + boundsMax.x) / 2.0f, (boundsMin.y + boundsMax.y) / 2.0f,
                (boundsMin.z + boundsMax.z) / 2.0f};
    // World bounds are already scene coordinates; the others are relative and need the batch
    // position added.
    if (CoordinateSystem() != kWorldSystem)
        centre = {centre.x + batch.position.x, centre.y + batch.position.y, centre.z + batch.position.z};
    return centre;
}

float ParticleSystem::GetRadius() { return radius; }

bool ParticleSystem::IntersectRay(const Vec3&, const Vec3&, Vec3&) { return false; }

// Live particles run out their lives first. Resume cannot undo this, since Update tests both flags
// before emitting.
void ParticleSystem::Destroy() { finished = true; }

void ParticleSystem::Show()
{
    Entity::Show();
    batch.Show();
}

void ParticleSystem::Hide()
{
    Entity::Hide();
    batch.Hide();
}

void ParticleSystem::Resume() { stopped = false; }

void ParticleSystem::Pause() { stopped = true; }

void ParticleSystem::AddToRenderList(RenderQueue& queue)
{
    if (!IsHidden()) queue.AddItem(&batch, kRenderListParticles);
}

void ParticleSystem::GetBounds(Vec2& min, Vec2& max)
{
    min = {boundsMin.x, boundsMin.y};
    max = {boundsMax.x, boundsMax.y};
}

void ParticleSystem::SetRenderPosition(Vec3 position)
{
    // World particles already hold scene positions, so moving the batch as well would shift them
    // twice.
    if (CoordinateSystem() != kWorldSystem) batch.SetPosition(position);
    Entity::SetRenderPosition(position);
}

}  // namespace KEngine
