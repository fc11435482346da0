#include "engine/scene/EntityList.h"

#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/Entity.h"

namespace KEngine {

namespace {

using List = IntrusiveList<Entity, &Entity::listLink>;

List& Entities()
{
    static List list;  // emptied by its destructor at process exit
    return list;
}

}  // namespace

void EntityList::PushFront(Entity* entity)
{
    if (!entity || !entity->IsAlive() || entity->IsDisposing()) return;
    if (!Entities().Contains(entity)) entity->AddRef();
    Entities().PushFront(entity);
}

void EntityList::Unlink(Entity* entity)
{
    if (!entity || !Entities().Contains(entity)) return;
    List::Unlink(entity);
    ReleaseManaged(entity);
}

void EntityList::PurgeDestroyedEntities()
{
    KUnknownPtr<Entity> entity(Entities().Head());
    while (entity) {
        KUnknownPtr<Entity> next(List::Next(entity.Get()));
        if (entity->IsKilled()) DestroyManaged(entity.Get());
        // A destructor's script may take the next entity out of the list: start again from the
        // head, where only entities already looked at stand before a killed one.
        if (next && !Entities().Contains(next.Get())) next = KUnknownPtr<Entity>(Entities().Head());
        entity = next;
    }
}

void EntityList::DestroyAllEntities()
{
    while (Entity* head = Entities().Head()) DestroyManaged(head);
}

Entity* EntityList::Head() { return Entities().Head(); }

Entity* EntityList::Next(const Entity* entity) { return List::Next(entity); }

bool EntityList::Contains(const Entity* entity) { return entity && Entities().Contains(entity); }

int32_t EntityList::Count() { return Entities().Count(); }

}  // namespace KEngine
