// Sprite: the entity of "ClassSprite", a textured quad drawn from a material or from a sprite
// animation (a Material path ending in ".sa"), with an angle, a scale, flips, a colour and an
// image offset, bounding volumes for touches, and positional sounds.
//
// The script variables are the controls: each update reads the flips, the angle, the scale, the
// colour and bHidden from them. Playback is driven through the animation controls below.
//
// Scripts may set any animation index and time. Wherever they are used (the clock, the frame,
// the tag lookups, the controls) they are taken the same way: the index modulo the animation
// count (as unsigned), the time modulo the frame count into [0, n), a time or speed that is not
// finite as 0. A file without animations, or an animation of no frames, counts as not loaded.
//
// Orientation, y up: the quad's (left, top) corner is drawn with (left u, top v). Both kinds put
// the texture's top row at the top.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/BoundingVolume.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderItem.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/SpriteSound.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

class KSpriteAnim;
struct SpriteAnimation;

class Sprite : public Entity {
public:
    // Each entry of a CompoundBV: type, min, max, radius, tag.
    static constexpr uint32_t kCompoundEntrySize = 28;

    Sprite(Script::KClass* scriptClass, const char* name);
    ~Sprite() override;

    // [SECTION] Replaced operations, in slot order

    void Init() override;
    void Update(float dt) override;
    void SetFlags(uint32_t newFlags) override;
    // The quad's middle, not turned.
    Vec3 GetCenter() override;
    float GetRadius() override;
    bool IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) override;
    void Show() override;
    void Hide() override;
    // Then "OnSpawn".
    void AddToContainer(QuadtreeNode* index) override;
    void AddToRenderList(RenderQueue& queue) override;
    Vec3 LocalToParent(Vec3 v) override;
    // The exact inverse of LocalToParent; the origin at scale 0.
    Vec3 ParentToLocal(Vec3 v) override;
    Vec3 GetTagPosition(const KString& tag) override;
    void SetColor(const float rgba[4]) override;
    void GetBounds(Vec2& min, Vec2& max) override;
    void SetRenderPosition(Vec3 position) override;

    // [SECTION] Added operations

    virtual void SetAngle(float degrees);
    virtual void SetScale(float newScale);
    virtual void SetFlipH(bool flip);
    virtual void SetFlipV(bool flip);

    // [SECTION] Animation controls

    // From time 0 with the end flag cleared; shown from the next update.
    void PlayAnimation(int32_t index, bool looped);
    void SetAnimTime(float frames);
    float GetAnimTime() const;
    // The magnitude; a negative speed plays backwards.
    void SetAnimSpeed(float newSpeed);
    // Time over frame count; 0 when not loaded.
    float GetAnimProgress() const;
    // Of that animation; 0 when not loaded or outside the animations.
    int32_t GetAnimFrameCount(int32_t index) const;
    int32_t GetAnimFrameRate(int32_t index) const;

    // [SECTION] Events

    // The class's "OnSpawn", run to completion; a class without it is skipped, its own lookup
    // kept in the class. An exception is logged, unless a SpawnEventsRaise is in scope.
    void OnSpawn();

    // While one lives, an exception from "OnSpawn" goes on to the code that filed the sprite: a
    // script's spawn hands it to the calling script, as nested script calls do.
    class SpawnEventsRaise {
    public:
        SpawnEventsRaise();
        ~SpawnEventsRaise();
        SpawnEventsRaise(const SpawnEventsRaise&) = delete;
        SpawnEventsRaise& operator=(const SpawnEventsRaise&) = delete;
    };

    // [SECTION] Touches and sounds

    // The single volume moved to the position's x and y (its rotation as the last update left
    // it) and tested against the segment world; no hit without a single volume.
    SegmentHit TestWalls(uint32_t filter);
    bool PlaySound(const KString& name, float volume, bool looped);
    void StopLoopedSounds() { sound.StopLoopedSounds(); }
    const SpriteSound& Sound() const { return sound; }

    // [SECTION] State

    SpriteRenderItem& Quad() { return quad; }
    bool IsAnimated() const { return animated; }
    int32_t GetAnimIndex() const { return animationIndex; }
    int32_t GetFrame() const { return frame; }
    float GetAngle() const { return angle; }
    float GetScale() const { return scale; }
    bool GetFlipH() const { return flipHorizontal; }
    bool GetFlipV() const { return flipVertical; }
    const BoundingVolume* SingleVolume() const { return single.get(); }
    int32_t CompoundCount() const { return int32_t(compound.size()); }
    // Null for an entry of no known type.
    const BoundingVolume* CompoundVolume(int32_t index) const { return compound[size_t(index)].get(); }
    int32_t CompoundTag(int32_t index) const { return compoundTags[size_t(index)]; }
    bool HasBoundingVolume() const;

private:
    // The current animation with the index and time taken into it; null when not loaded.
    const SpriteAnimation* Current(int32_t& index, float& time) const;
    void AdvanceClock(float dt);
    void ApplyFrame();
    void BuildGeometry();
    void LoadMaterial();
    void BuildVolumes();
    // The volumes to the position, which is in the parent's space, and to its world position.
    void PlaceVolumes(const Script::KThread* script, Vec3 position, Vec3 world);
    // Walls crossed by the last move, then overlapping sprites, each told to the live script
    // object given. The caller holds a reference to the sprite. True when an event ran.
    bool ProcessTouches(Script::KThread* script);
    // The candidate's volumes against this sprite's; the first pair that meets.
    bool Touches(const Sprite& other) const;
    // The script variables, zero without a live script object.
    using Entity::Read;
    template <typename T>
    T Read(Script::ScriptVariable<T>& variable) const;
    template <typename T>
    void Write(Script::ScriptVariable<T>& variable, const T& value);

    // What every update reads or writes first, together: the sprites of a scene outgrow the
    // cache, and each line an update touches is one more to fetch.
    float angle = 0.0f;
    float sine = 0.0f, cosine = 1.0f;  // of the angle, set with it
    float scale = 1.0f;
    bool flipHorizontal = false;
    bool flipVertical = false;
    bool animated = false;
    bool loop = true;
    bool reverse = false;
    bool geometryDirty = false;
    KUnknownPtr<KSpriteAnim> animation;
    int32_t animationIndex = 0;
    float time = 0.0f;
    int32_t frame = 0;
    float speed = 1.0f;
    int32_t shownAnimation = 0;
    int32_t shownFrame = -1;
    std::unique_ptr<BoundingVolume> single;
    std::vector<std::unique_ptr<BoundingVolume>> compound;
    SpriteRenderItem quad;
    SpriteSound sound;

    uint32_t textureWidth = 0, textureHeight = 0;
    float uStart = 0.0f, uEnd = 1.0f, vStart = 0.0f, vEnd = 1.0f;
    std::vector<int32_t> compoundTags;
    float radius = 0.0f;
};

template <typename T>
inline T Sprite::Read(Script::ScriptVariable<T>& variable) const
{
    return Read(LiveScript(), variable);
}

template <typename T>
inline void Sprite::Write(Script::ScriptVariable<T>& variable, const T& value)
{
    if (Script::KThread* script = LiveScript()) variable.Set(*script, value);
}

// "ClassSprite", looked up once per loaded program (null when the program has none).
Script::KClass* GetSpriteClass();
// The class is "ClassSprite" or derives from it.
bool IsSpriteClass(const Script::KClass* scriptClass);
void CreateSprite(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

}  // namespace KEngine
