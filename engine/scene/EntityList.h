// EntityList: the global list {head, tail, count} of parentless entities and killed ones, which
// the frame update walks. It holds a counted reference to each entity it lists; an entity is in
// it at most once.
#pragma once

#include <cstdint>

namespace KEngine {

class Entity;

class EntityList {
public:
    // Links the entity at the head, out of the list first when it is in it. An entity whose
    // destructor runs or ran is refused: it could never leave again.
    static void PushFront(Entity* entity);
    // Out of the list when it is in it; the list's reference goes, which may free the entity.
    static void Unlink(Entity* entity);
    // Runs the destructor of every killed entity in place, head to tail.
    static void PurgeDestroyedEntities();
    // Runs the destructor of every listed entity in place.
    static void DestroyAllEntities();

    static Entity* Head();
    static Entity* Next(const Entity* entity);
    static bool Contains(const Entity* entity);
    static int32_t Count();
};

}  // namespace KEngine
