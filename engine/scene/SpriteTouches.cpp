// Sprite touches: walls crossed by a sprite's move and sprites its volumes overlap, each told to
// its script through a synchronous event. Events may change the scene under the walk: after
// each one a sprite that is now destroyed or paused stops touching, and the walk ends when its
// candidate left the entity list.
#include <initializer_list>

#include "engine/foundation/Exception.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/Sprite.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptEvent.h"

namespace KEngine {

namespace {

Script::ScriptVariable<int32_t> touchWallsVariable("bTouchWalls");
Script::ScriptVariable<int32_t> touchEntitiesVariable("bTouchEntities");
Script::ScriptEvent onTouchWall("OnTouchWall");
Script::ScriptEvent onTouch("OnTouch");

template <typename... Args>
void Raise(Script::ScriptEvent& event, Script::KThread& script, const char* format, const Args&... args)
{
    try {
        event.Call(script, format, args...);
    } catch (const Exception& e) {
        LogException(e);
    }
}

}  // namespace

bool Sprite::Touches(const Sprite& other) const
{
    auto tryAgainst = [&other](const BoundingVolume* mine) {
        if (!mine) return false;
        if (other.single && mine->Intersect(other.single.get())) return true;
        for (const auto& theirs : other.compound)
            if (theirs && mine->Intersect(theirs.get())) return true;
        return false;
    };
    if (tryAgainst(single.get())) return true;
    for (const auto& mine : compound)
        if (tryAgainst(mine.get())) return true;
    return false;
}

bool Sprite::ProcessTouches(Script::KThread* script)
{
    if (IsPaused()) return false;
    auto stopped = [&] { return !IsAlive() || IsKilled() || IsPaused(); };
    bool ran = false;

    if (Read(script, touchWallsVariable)) {
        const Vec3 from = GetLastPosition(), to = PositionOf(script);
        const SegmentHit hit = SegmentWorld::Get().CastSegment({from.x, from.y}, {to.x, to.y}, false);
        if (hit.hit && script) {
            Raise(onTouchWall, *script, "%v2%v2", hit.point, hit.normal);
            ran = true;
            if (stopped()) return true;
            script = LiveScript();
        }
    }
    if (!HasBoundingVolume() || !Read(script, touchEntitiesVariable)) return ran;

    const Script::KClass* spriteClass = GetSpriteClass();
    for (Entity* entity = EntityList::Head(); entity;) {
        // A class derived from "ClassSprite" may be bound to another native kind.
        Sprite* other = entity != this && !entity->IsPaused() && DerivesFrom(entity->GetClass(), spriteClass)
                            ? KindCast<Sprite>(entity)
                            : nullptr;
        if (other && other->HasBoundingVolume() && Touches(*other)) {
            Script::KThread* theirs = other->LiveScript();
            if (script && theirs) {
                // Held through the event only: the list's own reference keeps a listed one.
                KUnknownPtr<Entity> candidate(entity);
                Raise(onTouch, *script, "%o", Script::ScriptReference{theirs->Data()});
                ran = true;
                if (stopped()) return true;
                if (candidate.IsNull() || !EntityList::Contains(entity)) return true;
                script = LiveScript();
            }
        }
        entity = EntityList::Next(entity);
    }
    return ran;
}

SegmentHit Sprite::TestWalls(uint32_t filter)
{
    if (!single) return {};
    const Vec3 position = GetPosition();
    single->position = {position.x, position.y};
    return SegmentWorld::Get().TestVolume(*single, filter);
}

}  // namespace KEngine
