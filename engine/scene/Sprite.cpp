/*
 * Turns a script object's variables into a textured quad, a running animation and collision
 * volumes. Init loads the material, takes over the script's values and builds geometry and
 * volumes. Update advances the clock, lets the base class tick the script, places the volumes
 * ahead of ProcessTouches, reads the variables again and rebuilds the quad if it was marked dirty.
 * Clock, volumes, frames and tag lookups share the animation index and time, and get them through
 * Current, which brings both into range. Setters write changed values back to the script, so both
 * sides agree.
 */
#include "engine/scene/Sprite.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>

#include "engine/foundation/Exception.h"
#include "engine/foundation/Log.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/KStruct.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptException.h"
#include "engine/script/ScriptString.h"

namespace KEngine {

namespace {

using Script::ScriptAddress;
using Script::ScriptVariable;

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// These accessors hold no sprite's value: the script object is handed in at each access, so one
// set serves every sprite.
ScriptVariable<ScriptAddress> materialVariable("Material");
ScriptVariable<float> angleVariable("Angle");
ScriptVariable<float> scaleVariable("Scale");
ScriptVariable<int32_t> flipHorizontalVariable("bFlipHorizontal");
ScriptVariable<int32_t> flipVerticalVariable("bFlipVertical");
ScriptVariable<Vec2> imageOffsetVariable("ImageOffset");
ScriptVariable<int32_t> hiddenVariable("bHidden");
ScriptVariable<int32_t> endOfAnimVariable("bEndOfAnim");
ScriptVariable<int32_t> bvVariable("bv");
ScriptVariable<Vec2> bvMinVariable("bvMin");
ScriptVariable<Vec2> bvMaxVariable("bvMax");
ScriptVariable<float> bvRadiusVariable("bvRadius");
ScriptVariable<ScriptAddress> compoundVariable("CompoundBV");
Script::ScriptEvent onSpawn("OnSpawn");
// The number of SpawnEventsRaise objects alive. While it is above zero, OnSpawn rethrows
// exceptions instead of logging them; a count instead of a flag lets such scopes nest.
int g_spawnEventsRaise = 0;

// [SECTION] The CompoundBV entries

// Byte layout of one entry: type, min, max, radius, tag.
constexpr uint32_t kEntryTypeAt = 0, kEntryMinAt = 4, kEntryMaxAt = 12, kEntryRadiusAt = 20, kEntryTagAt = 24;
// Ties the offsets to the stride used to step through the array: the tag at 24 plus its 4 bytes
// ends the entry at 28.
static_assert(kEntryTagAt + 4 == Sprite::kCompoundEntrySize);

// Filled field by field from the offsets above, so its own memory layout does not matter. The tag
// is the address of a script string, not its text.
struct CompoundEntry {
    int32_t type = 0;
    Vec2 min, max;
    float radius = 0.0f;
    ScriptAddress tag = 0;
};

// A field of 2 floats: a vec2, or a float array of 2.
bool IsTwoFloats(const Script::KVariableRecord& field)
{
    return (field.typeCode == Script::kTypeVec2 && field.count == 1) ||
           (field.typeCode == Script::kTypeFloat && field.count == 2);
}

// ReadEntry reads raw bytes at fixed offsets, so the script's declaration must match them exactly:
// element size, number of fields, and the offset, type and count of each. Any difference would
// make it read one field as another.
bool HasCompoundLayout(const Script::KClass* scriptClass)
{
    using namespace Script;
    const KVariableRecord* entries = KClass::FindVariableRecord(scriptClass, KString("CompoundBV"));
    if (!entries || entries->typeCode != kTypeStruct || entries->count != 0 ||
        entries->elementSize != Sprite::kCompoundEntrySize)
        return false;
    const KStruct* entry = KProgram::Get().Struct(entries->typeParameter);
    if (!entry || entry->size != Sprite::kCompoundEntrySize || entry->fields.Count() != 5) return false;
    const KArray<KVariableRecord>& f = entry->fields;
    return f[0].offset == kEntryTypeAt && f[0].typeCode == kTypeInt && f[0].count == 1 &&  //
           f[1].offset == kEntryMinAt && IsTwoFloats(f[1]) &&                              //
           f[2].offset == kEntryMaxAt && IsTwoFloats(f[2]) &&                              //
           f[3].offset == kEntryRadiusAt && f[3].typeCode == kTypeFloat && f[3].count == 1 &&
           f[4].offset == kEntryTagAt && f[4].typeCode == kTypeString && f[4].count == 1;
}

// Checked once per class; a class of another layout gets no compound volumes.
bool CompoundLayoutIsKnown(const Script::KClass* scriptClass)
{
    static const int32_t site = Script::KClass::NewSite();
    if (!scriptClass) return false;
    int32_t known = scriptClass->SiteResult(site);
    // The third state beside 0 and 1. A negative answer is stored as well, so neither the field
    // search nor the log line is repeated for the class.
    if (known == Script::KClass::kNotLookedUp) {
        known = HasCompoundLayout(scriptClass) ? 1 : 0;
        if (!known)
            Log("Sprite: class '%s' does not hold CompoundBV as {int, 2 floats, 2 floats, float, string}; no "
                "compound volumes.\n",
                scriptClass->name.CStr());
        scriptClass->StoreSiteResult(site, known);
    }
    return known == 1;
}

// Gives 0 for an unsuitable class and also when reading the length raises a script exception, so
// loops over the entries simply end.
uint32_t EntryCount(const Script::KThread& script)
{
    if (!CompoundLayoutIsKnown(script.Class())) return 0;
    try {
        return Script::ScriptArrayLength(compoundVariable.Get(script));
    } catch (const Script::ScriptException&) {
        return 0;
    }
}

// Entry i of the object's CompoundBV; false beyond its current length.
bool ReadEntry(const Script::KThread& script, uint32_t i, CompoundEntry& entry)
{
    // The length is asked again for each entry, because the script may have shrunk the array since
    // BuildVolumes sized its lists. On false, entry keeps what it held.
    if (i >= EntryCount(script)) return false;
    // Entry 2 starts 2 * 28 = 56 bytes after the array's address, and its min is read at 56 + 4 =
    // 60.
    const ScriptAddress at = compoundVariable.Get(script) + i * Sprite::kCompoundEntrySize;
    entry.type = Script::ScriptArena::ReadInt(at + kEntryTypeAt);
    entry.min = Script::ScriptArena::Read<Vec2>(at + kEntryMinAt);
    entry.max = Script::ScriptArena::Read<Vec2>(at + kEntryMaxAt);
    entry.radius = Script::ScriptArena::ReadFloat(at + kEntryRadiusAt);
    entry.tag = Script::ScriptArena::ReadWord(at + kEntryTagAt);
    return true;
}

// [SECTION] Small pieces

Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Scaled(Vec2 v, float k) { return {v.x * k, v.y * k}; }

// A texture that is no longer live counts as 0 wide and high; ApplyFrame takes that as a sign to
// keep the old texture coordinates and not divide by zero.
uint32_t TextureSide(const KUnknownPtr<KRenderTexture>& texture, bool width)
{
    KRenderTexture* live = texture.Live();
    return live ? (width ? live->Width() : live->Height()) : 0;
}

}  // namespace

// [SECTION] Classes

Script::KClass* GetSpriteClass()
{
    static const int32_t site = Script::KClass::NewSite();
    return FindProgramClass(site, "ClassSprite");
}

bool IsSpriteClass(const Script::KClass* scriptClass) { return DerivesFrom(scriptClass, GetSpriteClass()); }

void CreateSprite(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<Sprite>(out, scriptClass, objectName);
}

// [SECTION] Life

Sprite::Sprite(Script::KClass* scriptClass, const char* name) : Entity(scriptClass, name) {}

Sprite::~Sprite() = default;

void Sprite::Init()
{
    Entity::Init();
    LoadMaterial();
    SetAngle(Read(angleVariable));
    SetScale(Read(scaleVariable));
    SetFlipH(Read(flipHorizontalVariable) != 0);
    SetFlipV(Read(flipVerticalVariable) != 0);
    // The first frame went on before the flips; applied again, its texture coordinates follow
    // them, or a sprite flipped from the start would show its frames mirrored back.
    ApplyFrame();
    BuildGeometry();
    // Comes last because PlaceVolumes, called at its end, uses the flips, scale, sine and cosine
    // set above.
    BuildVolumes();
}

// The text after the last dot decides: "sa" in lower case means an animation, and anything else,
// an empty name included, goes to the material lookup. Only the still image needs the texture's
// size and inset kept here; an animation brings them with each frame.
void Sprite::LoadMaterial()
{
    const KString* name = Script::FindScriptString(Read(materialVariable));
    const KString path = name ? *name : KString();
    const std::string_view text(path.CStr(), path.Length());
    const size_t dot = text.rfind('.');
    if (dot != std::string_view::npos && text.substr(dot + 1) == "sa") {
        animated = true;
        animation = GetSpriteAnim(path.CStr());
        ApplyFrame();
        return;
    }
    animated = false;
    quad.SetMaterial(KMaterial::GetMaterial(path));
    KRenderMaterial* material = quad.material.Live();
    if (!material) return;
    textureWidth = material->Width();
    textureHeight = material->Height();
    // A side of 0 would put the half-texel inset at infinity.
    if (textureWidth) uStart = 0.5f / float(textureWidth), uEnd = 1.0f - 0.5f / float(textureWidth);
    // Half a texel is cut off at both ends so that sampling begins at a texel's centre. A height
    // of 64 gives 0.5 / 64 = 0.0078125 and 0.9921875.
    if (textureHeight) vStart = 0.5f / float(textureHeight), vEnd = 1.0f - 0.5f / float(textureHeight);
}

// Decides which volumes exist and of what type; PlaceVolumes later only refills their shapes, so a
// changed bv has no effect until this runs again. The two compound lists stay parallel to the
// script's array: an entry that yields no volume still takes a slot.
void Sprite::BuildVolumes()
{
    Script::KThread* script = LiveScript();
    single = MakeBoundingVolume(Read(script, bvVariable));
    compound.clear();
    compoundTags.clear();
    if (script) {
        const KSpriteAnim* anim = animated ? animation.Live() : nullptr;
        CompoundEntry entry;
        for (uint32_t i = 0; ReadEntry(*script, i, entry); ++i) {
            compound.push_back(MakeBoundingVolume(entry.type));
            const KString* tag = Script::FindScriptString(entry.tag);
            // Tag names become indices here, so that placing the volumes needs no string search.
            // With -1 the entry is placed relative to the sprite's origin.
            compoundTags.push_back(anim && tag && !tag->IsEmpty() ? anim->FindTag(*tag) : -1);
        }
    }
    const Vec3 position = PositionOf(script);
    PlaceVolumes(script, position, ParentToWorld(position));
}

bool Sprite::HasBoundingVolume() const
{
    // Compound slots may be null, so a list that is not empty does not by itself mean there is a
    // volume.
    return single || std::any_of(compound.begin(), compound.end(), [](const auto& v) { return v != nullptr; });
}

// [SECTION] Update

void Sprite::Update(float dt)
{
    // Tells whether script code run below has destroyed this sprite. Once it is null, no member
    // may be touched.
    KUnknownPtr<Sprite> hold(this);
    // Runs before the script's tick, so a script sees bEndOfAnim in the same update in which its
    // animation ends, and an animation it starts there keeps time 0 until the next one.
    AdvanceClock(dt);
    Entity::Update(dt);
    if (hold.IsNull()) return;
    if (IsKilled() || IsStatic()) {
        // A killed or static sprite skips volumes, touches, script variables and sounds, but a
        // pending geometry change still reaches the quad.
        if (geometryDirty) BuildGeometry();
        return;
    }
    // The tick ran script code and the touches may: the object and Position are read after each.
    Script::KThread* script = LiveScript();
    Vec3 position = PositionOf(script);
    const Vec3 world = ParentToWorld(position);
    ComputeLayerAt(world.z);
    PlaceVolumes(script, position, world);
    if (ProcessTouches(script)) {
        if (hold.IsNull()) return;
        script = LiveScript();
        position = PositionOf(script);
    }
    // The flips go before ApplyFrame, which swaps the texture coordinates by them; a changed flip
    // marks the geometry dirty and so gets past its early return. Scale may follow, as only
    // BuildGeometry uses it for the quad.
    SetFlipH(Read(script, flipHorizontalVariable) != 0);
    SetFlipV(Read(script, flipVerticalVariable) != 0);
    ApplyFrame();
    SetAngle(Read(script, angleVariable));
    SetScale(Read(script, scaleVariable));
    // Color is only read: writing it back would store what it holds.
    ColorOf(script, quad.colour);
    if (Read(script, hiddenVariable)) quad.Hide();
    else quad.Show();
    if (geometryDirty) BuildGeometry();
    sound.UpdateSounds(position);
}

// Time counts in frames: a rate of 10, dt 0.05 and speed 1 add 0.5. Reaching the frame count
// reports the end. With 8 frames, 7.8 + 0.5 = 8.3 restarts a loop at 0, dropping the excess, and
// puts a single run back on 7, its last frame.
void Sprite::AdvanceClock(float dt)
{
    int32_t index;
    float t;
    const SpriteAnimation* run = Current(index, t);
    if (!run) return;
    const float n = float(run->frames.Count());
    animationIndex = index;
    t += float(run->frameRate) * dt * speed;
    if (t >= n) {
        Write(endOfAnimVariable, int32_t(1));
        t = loop ? 0.0f : n - 1.0f;
    }
    time = t;
}

// Fills in shapes relative to the sprite; the volume's position, sine and cosine carry them into
// the world.
void Sprite::PlaceVolumes(const Script::KThread* script, Vec3 position, Vec3 world)
{
    const Vec3 last = GetLastPosition();
    // Leads from the present position back to the last one: a move from x = 3 to x = 5 gives -2.
    // It serves as the start of a point's sweep, relative to the sweep's end.
    const Vec2 moved{last.x - position.x, last.y - position.y};

    if (BoundingVolume* v = single.get()) {
        v->position = {world.x, world.y};
        v->sine = sine, v->cosine = cosine;
        const Vec2 lo = Read(script, bvMinVariable), hi = Read(script, bvMaxVariable);
        // Mirroring negates both ends and exchanges them, so the low end stays low: -1 to 3
        // becomes -3 to 1. Unlike the compound entries below, these values are not multiplied by
        // scale.
        const Vec2 a{flipHorizontal ? -hi.x : lo.x, flipVertical ? -hi.y : lo.y};
        const Vec2 b{flipHorizontal ? -lo.x : hi.x, flipVertical ? -lo.y : hi.y};
        switch (v->type) {
        case BoundingVolume::kPoint: {
            auto& point = static_cast<PointBV&>(*v);
            // The sweep is measured along the parent's axes, so the sprite's own rotation must not
            // turn it.
            point.sine = 0.0f, point.cosine = 1.0f;
            point.from = moved;
            point.to = {};
            break;
        }
        case BoundingVolume::kCircle:
            static_cast<CircleBV&>(*v).centre = {};
            static_cast<CircleBV&>(*v).radius = Read(script, bvRadiusVariable);
            break;
        case BoundingVolume::kCapsule: {
            auto& capsule = static_cast<CapsuleBV&>(*v);
            capsule.from = a, capsule.to = b, capsule.radius = Read(script, bvRadiusVariable);
            break;
        }
        case BoundingVolume::kBox:
            static_cast<BoxBV&>(*v).min = a;
            static_cast<BoxBV&>(*v).max = b;
            break;
        }
    }

    if (compound.empty() || !script) return;
    int32_t index;
    float t;
    const SpriteAnimation* run = Current(index, t);
    // Current hands back a wrapped time, so its whole part can index the run's frames.
    const SpriteAnimFrame* tagFrame = run ? &run->frames[int32_t(t)] : nullptr;
    CompoundEntry entry;
    for (size_t i = 0; i < compound.size(); ++i) {
        BoundingVolume* v = compound[i].get();
        if (!v || !ReadEntry(*script, uint32_t(i), entry)) continue;
        v->position = {world.x, world.y};
        v->sine = sine, v->cosine = cosine;
        const int32_t tag = compoundTags[i];
        const Vec2 o = tagFrame && tagFrame->tagPoints.IsValidIndex(tag) ? tagFrame->tagPoints[tag] : Vec2{};
        // The tag point is added before scaling, so it grows with the sprite. With a tag at x = 4,
        // an entry from -1 to 3 and scale 2, the ends are 6 and 14; a horizontal flip makes them
        // -6 and -14.
        Vec2 a = Scaled(Add(o, entry.min), scale), b = Scaled(Add(o, entry.max), scale);
        if (flipHorizontal) a.x = -a.x, b.x = -b.x;
        if (flipVertical) a.y = -a.y, b.y = -b.y;
        const Vec2 c{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
        switch (v->type) {
        case BoundingVolume::kPoint: {
            auto& point = static_cast<PointBV&>(*v);
            point.sine = 0.0f, point.cosine = 1.0f;
            point.to = c;
            point.from = Add(moved, c);
            break;
        }
        case BoundingVolume::kCircle:
            static_cast<CircleBV&>(*v).centre = c;
            static_cast<CircleBV&>(*v).radius = entry.radius * scale;
            break;
        case BoundingVolume::kCapsule: {
            auto& capsule = static_cast<CapsuleBV&>(*v);
            capsule.from = a, capsule.to = b, capsule.radius = entry.radius * scale;
            break;
        }
        case BoundingVolume::kBox:
            // The flips above negate without exchanging the ends, so -6 and -14 must be sorted
            // into a minimum of -14 and a maximum of -6.
            static_cast<BoxBV&>(*v).min = {std::min(a.x, b.x), std::min(a.y, b.y)};
            static_cast<BoxBV&>(*v).max = {std::max(a.x, b.x), std::max(a.y, b.y)};
            break;
        }
    }
}

// [SECTION] Frames and geometry

const SpriteAnimation* Sprite::Current(int32_t& index, float& t) const
{
    // Works out the run, index and time without storing them, so const queries can use it too. On
    // null, t is not set and must not be read.
    const KSpriteAnim* anim = animated ? animation.Live() : nullptr;
    if (!anim || anim->Animations().IsEmpty()) return nullptr;
    // The division only for an index out of range.
    const uint32_t count = uint32_t(anim->Animations().Count()), wanted = uint32_t(animationIndex);
    // Compared as unsigned, a negative index is out of range as well and gets wrapped. With 3
    // animations, 4 becomes 1, and -1, read as 4294967295, becomes 0.
    index = int32_t(wanted < count ? wanted : wanted % count);
    const SpriteAnimation& run = anim->Animations()[index];
    if (run.frames.IsEmpty()) return nullptr;
    t = WrapFrameTime(time, run.frames.Count());
    return &run;
}

void Sprite::ApplyFrame()
{
    int32_t index;
    float t;
    const SpriteAnimation* run = Current(index, t);
    if (!run) return;
    // Keeps the values brought into range, so the next advance starts from them.
    animationIndex = index;
    time = t;
    // Backwards, the frame changes between whole times: the test is on the frame shown, or
    // frame n - 2 would never show and every other one would show a frame late.
    const int32_t n = run->frames.Count();
    // With 8 frames in reverse, time 0 shows frame 7. At 7.6 the difference is -0.6, which the
    // cast cuts to 0, so the index does not turn negative.
    const int32_t next = reverse ? int32_t(float(n - 1) - t) : int32_t(t);
    // The dirty flag must take part in this test: after a flip the frame is the same, but its
    // texture coordinates have to be swapped.
    if (!geometryDirty && index == shownAnimation && next == shownFrame) return;
    shownAnimation = index;
    shownFrame = frame = next;
    const SpriteAnimFrame& shown = run->frames[frame];
    quad.SetMaterial(shown.material);
    const uint32_t width = TextureSide(shown.texture, true), height = TextureSide(shown.texture, false);
    if (width && height) {
        // A frame at x = 32, 32 wide, in a texture 128 wide spans 0.25 to 0.5; flipped, it runs
        // from 0.5 to 0.25.
        float left = shown.x / float(width), right = (shown.x + shown.width) / float(width);
        float top = shown.y / float(height), bottom = (shown.y + shown.height) / float(height);
        if (flipHorizontal) std::swap(left, right);
        if (flipVertical) std::swap(top, bottom);
        quad.leftU = left, quad.rightU = right, quad.topV = top, quad.bottomV = bottom;
    }
    // Frames can differ in size, and only BuildGeometry sets the quad's edges.
    geometryDirty = true;
}

// Computes the quad's edges around the sprite's origin, unrotated, since the quad's axes do the
// turning. Setters only mark the geometry dirty, so several changes in one update cost a single
// rebuild.
void Sprite::BuildGeometry()
{
    const Vec2 offset = Read(imageOffsetVariable);
    if (animated) {
        // Without a loaded animation the quad keeps what it last showed.
        const KSpriteAnim* anim = animation.Live();
        if (anim && anim->Animations().IsValidIndex(shownAnimation) &&
            anim->Animations()[shownAnimation].frames.IsValidIndex(frame)) {
            const SpriteAnimFrame& shown = anim->Animations()[shownAnimation].frames[frame];
            float left = shown.left + offset.x, right = shown.right + offset.x;
            float top = shown.top + offset.y, bottom = shown.bottom + offset.y;
            // The frame's edges are mirrored together with the offset: -10 to 30 becomes -30 to
            // 10. The pair holds both new values before either variable is assigned, so neither is
            // overwritten too early.
            if (flipHorizontal) std::tie(left, right) = std::pair(-right, -left);
            if (flipVertical) std::tie(top, bottom) = std::pair(-bottom, -top);
            quad.left = left * scale, quad.right = right * scale;
            quad.top = top * scale, quad.bottom = bottom * scale;
        }
    } else {
        quad.leftU = flipHorizontal ? uEnd : uStart;
        quad.rightU = flipHorizontal ? uStart : uEnd;
        quad.bottomV = flipVertical ? vStart : vEnd;
        quad.topV = flipVertical ? vEnd : vStart;
        const float halfWidth = float(textureWidth) / 2.0f, halfHeight = float(textureHeight) / 2.0f;
        // A flip of a still image only swaps its texture coordinates; the offset keeps its side.
        // Width 64, offset 10 and scale 2 give (10 - 32) * 2 = -44 and (10 + 32) * 2 = 84.
        quad.left = (offset.x - halfWidth) * scale;
        quad.right = (offset.x + halfWidth) * scale;
        // y up: the top edge, drawn with the texture's top row, lies above the offset.
        quad.top = (offset.y + halfHeight) * scale;
        quad.bottom = (offset.y - halfHeight) * scale;
    }
    // Half the diagonal, so a quad of 6 by 8 has radius 5. The signs of the differences do not
    // matter to hypot.
    radius = std::hypot(quad.right - quad.left, quad.top - quad.bottom) / 2.0f;
    geometryDirty = false;
}

// [SECTION] Replaced operations

void Sprite::SetFlags(uint32_t newFlags)
{
    Entity::SetFlags(newFlags);
    // Read back after the base call, so the quad gets the flags the entity reports and not the
    // bare argument.
    quad.objectFlags = GetFlags();
}

Vec3 Sprite::GetCenter()
{
    return {quad.position.x + (quad.left + quad.right) / 2.0f, quad.position.y + (quad.top + quad.bottom) / 2.0f,
            quad.position.z};
}

float Sprite::GetRadius() { return radius; }

bool Sprite::IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) { return PickAlongRay(quad, from, to, hit); }

void Sprite::Show()
{
    Entity::Show();
    quad.Show();
}

void Sprite::Hide()
{
    Entity::Hide();
    quad.Hide();
}

void Sprite::AddToContainer(QuadtreeNode* index)
{
    // The base call goes first, so the script's OnSpawn runs after the sprite was added.
    Entity::AddToContainer(index);
    OnSpawn();
}

void Sprite::OnSpawn()
{
    if (Script::KThread* script = LiveScript()) {
        try {
            onSpawn.Call(*script, "");
        } catch (const Exception& e) {
            if (g_spawnEventsRaise > 0) throw;
            LogException(e);
        }
    }
}

Sprite::SpawnEventsRaise::SpawnEventsRaise() { ++g_spawnEventsRaise; }
Sprite::SpawnEventsRaise::~SpawnEventsRaise() { --g_spawnEventsRaise; }

void Sprite::AddToRenderList(RenderQueue& queue)
{
    if (!IsHidden()) queue.AddItem(&quad, kRenderListSprites);
}

// Flips horizontally, scales, rotates, then moves; z is only moved. With scale 2, angle 90 and
// position (10, 0), the point (1, 0) becomes (2, 0), then (0, 2), then (10, 2).
Vec3 Sprite::LocalToParent(Vec3 v)
{
    const float x = (flipHorizontal ? -v.x : v.x) * scale, y = v.y * scale;
    const Vec3 position = GetPosition();
    return {cosine * x - sine * y + position.x, cosine * y + sine * x + position.y, v.z + position.z};
}

// Undoes LocalToParent in the opposite order, so (10, 2) in its example gives (1, 0) again. The
// rotation is reversed by changing the sign of the sine.
Vec3 Sprite::ParentToLocal(Vec3 v)
{
    const Vec3 position = GetPosition();
    const float dx = v.x - position.x, dy = v.y - position.y;
    float x = cosine * dx + sine * dy, y = cosine * dy - sine * dx;
    // Scale 0 folds every point onto the origin and has no inverse, so the origin is returned
    // instead of a division by zero.
    if (scale == 0.0f) x = 0.0f, y = 0.0f;
    else x /= scale, y /= scale;
    return {flipHorizontal ? -x : x, y, v.z - position.z};
}

Vec3 Sprite::GetTagPosition(const KString& tag)
{
    int32_t index;
    float t;
    const SpriteAnimation* run = Current(index, t);
    if (!run) return {};
    const SpriteAnimFrame& at = run->frames[int32_t(t)];
    // No check of the pointer is needed: Current returned a run, so the animation is live.
    const int found = animation->FindTag(tag);
    if (!at.tagPoints.IsValidIndex(found)) return {};
    const Vec2 p = at.tagPoints[found];
    // Scale, rotation and the horizontal flip are left out because LocalToParent applies them;
    // only the vertical flip, which it does not handle, is done here.
    return {p.x, flipVertical ? -p.y : p.y, 0.0f};
}

void Sprite::SetColor(const float rgba[4])
{
    Entity::SetColor(rgba);
    std::copy(rgba, rgba + 4, quad.colour);
}

// The box around the four rotated corners, relative to the sprite's origin, with no position
// added. A centred quad of 4 by 2 turned by 90 degrees gives 2 by 4.
void Sprite::GetBounds(Vec2& min, Vec2& max)
{
    if (geometryDirty) BuildGeometry();
    const Vec2 corners[4] = {{quad.left, quad.top}, {quad.right, quad.top}, {quad.right, quad.bottom},
                             {quad.left, quad.bottom}};
    for (int i = 0; i < 4; ++i) {
        const Vec2 p{cosine * corners[i].x - sine * corners[i].y, sine * corners[i].x + cosine * corners[i].y};
        // The first corner starts both results, so whatever the caller passed in has no influence.
        min = i ? Vec2{std::min(min.x, p.x), std::min(min.y, p.y)} : p;
        max = i ? Vec2{std::max(max.x, p.x), std::max(max.y, p.y)} : p;
    }
}

void Sprite::SetRenderPosition(Vec3 position)
{
    quad.position = position;
    Entity::SetRenderPosition(position);
}

// [SECTION] Added operations

void Sprite::SetAngle(float degrees)
{
    // Update passes the script's own value on each call, so the sine and cosine are computed only
    // after a change.
    if (degrees == angle) return;
    const float radians = degrees * kDegreesToRadians;
    sine = std::sin(radians), cosine = std::cos(radians);
    const float axes[9] = {cosine, sine, 0.0f, -sine, cosine, 0.0f, 0.0f, 0.0f, 1.0f};
    // The geometry is not marked dirty, because the edges are stored unrotated and these axes turn
    // them.
    quad.SetAxes(axes);
    angle = degrees;
    Write(angleVariable, degrees);
}

void Sprite::SetScale(float newScale)
{
    if (newScale == scale) return;
    scale = newScale;
    Write(scaleVariable, newScale);
    geometryDirty = true;
}

void Sprite::SetFlipH(bool flip)
{
    if (flip == flipHorizontal) return;
    flipHorizontal = flip;
    // Callers treat any nonzero script value as flipped; a change is written back as 1 or 0.
    Write(flipHorizontalVariable, int32_t(flip));
    geometryDirty = true;
}

void Sprite::SetFlipV(bool flip)
{
    if (flip == flipVertical) return;
    flipVertical = flip;
    Write(flipVerticalVariable, int32_t(flip));
    geometryDirty = true;
}

// [SECTION] Animation controls

void Sprite::PlayAnimation(int32_t index, bool looped)
{
    // The index is not checked, since Current wraps it. Asking for the animation already playing
    // restarts it, and clearing bEndOfAnim lets the script wait for this run's end.
    animationIndex = index;
    time = 0.0f;
    loop = looped;
    Write(endOfAnimVariable, int32_t(0));
}

// Finite times out of range are left for Current to wrap. NaN or infinity would survive the
// arithmetic and make the conversion to a frame index undefined.
void Sprite::SetAnimTime(float frames) { time = std::isfinite(frames) ? frames : 0.0f; }

float Sprite::GetAnimTime() const
{
    int32_t index;
    float t;
    // Without a run to wrap by, the stored time is returned as it is.
    return Current(index, t) ? t : time;
}

void Sprite::SetAnimSpeed(float newSpeed)
{
    // Splits the speed into size and direction: -2 becomes speed 2 with reverse set. The clock
    // thus runs forwards in both cases, and ApplyFrame turns the frame order round.
    speed = std::isfinite(newSpeed) ? std::fabs(newSpeed) : 0.0f;
    reverse = newSpeed < 0.0f;
}

float Sprite::GetAnimProgress() const
{
    int32_t index;
    float t;
    const SpriteAnimation* run = Current(index, t);
    // Time 2 of 8 frames gives 0.25, in reverse too, because the clock still counts up. A single
    // run put back on frame 7 of 8 gives 0.875, not 1.
    return run ? t / float(run->frames.Count()) : 0.0f;
}

int32_t Sprite::GetAnimFrameCount(int32_t index) const
{
    const KSpriteAnim* anim = animated ? animation.Live() : nullptr;
    return anim && anim->Animations().IsValidIndex(index) ? anim->Animations()[index].frames.Count() : 0;
}

int32_t Sprite::GetAnimFrameRate(int32_t index) const
{
    // A count above zero proves that the animation is live and the index valid, which makes the
    // access on the left possible. An animation without frames reports rate 0.
    return GetAnimFrameCount(index) ? animation->Animations()[index].frameRate : 0;
}

bool Sprite::PlaySound(const KString& name, float volume, bool looped)
{
    return sound.PlaySound(name, volume, looped, GetPosition());
}

}  // namespace KEngine
