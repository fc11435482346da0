/*
 * Keeps the neighbour links, the ends, the count and the references of a list in step. Unlink
 * leaves the reference alone, so Append can move a member between lists without releasing it,
 * while Remove and Leave release after unlinking, when the object may be destroyed.
 */
#include "engine/scene/KObjectList.h"

#include "engine/scene/KObject.h"

namespace KEngine {

void KObjectList::Unlink(KObject* object)
{
    KObjectLinks& links = object->links;
    KObjectList* owner = links.list;
    if (!owner) return;
    (links.previous ? links.previous->links.next : owner->head) = links.next;
    (links.next ? links.next->links.previous : owner->tail) = links.previous;
    --owner->count;
    // The empty list pointer marks the object as free, which Append, Leave and Contains go by.
    links = KObjectLinks{};
}

void KObjectList::Append(KObject* object)
{
    // A member moved from another list keeps the reference that list held.
    if (object->links.list) Unlink(object);
    else object->AddRef();
    KObjectLinks& links = object->links;
    links.previous = tail;
    (tail ? tail->links.next : head) = object;
    tail = object;
    links.list = this;
    ++count;
}

void KObjectList::Remove(KObject* object)
{
    // An object held by another list, or by none, is left untouched.
    if (object->links.list != this) return;
    Unlink(object);
    ReleaseManaged(object);
}

void KObjectList::Leave(KObject* object)
{
    if (!object->links.list) return;
    Unlink(object);
    ReleaseManaged(object);
}

void KObjectList::Clear()
{
    while (head) Remove(head);
}

bool KObjectList::Contains(const KObject* object) const { return object->links.list == this; }

KObject* KObjectList::Next(const KObject* object) { return object->links.next; }

}  // namespace KEngine
