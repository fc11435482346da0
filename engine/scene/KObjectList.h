// KObjectList: the managed object list {head, tail, count} of the children of an object and of
// the engine's other lists of objects. Members embed their links (KObject::links), so an object is
// in one such list at a time; the list holds one counted reference to each member.
#pragma once

#include <cstdint>

namespace KEngine {

class KObject;
class KObjectList;

// What a member embeds.
struct KObjectLinks {
    KObject* previous = nullptr;
    KObject* next = nullptr;
    KObjectList* list = nullptr;  // the list that holds the object, or null
};

class KObjectList {
public:
    KObjectList() = default;
    ~KObjectList() { Clear(); }
    KObjectList(const KObjectList&) = delete;
    KObjectList& operator=(const KObjectList&) = delete;

    // Takes the object out of the list that holds it, then links it at the tail.
    void Append(KObject* object);
    // Unlinks the object when this list holds it and drops the list's reference.
    void Remove(KObject* object);
    // Out of whichever list holds the object (none: nothing happens).
    static void Leave(KObject* object);
    void Clear();

    bool Contains(const KObject* object) const;
    KObject* Head() const { return head; }
    KObject* Tail() const { return tail; }
    static KObject* Next(const KObject* object);
    int32_t Count() const { return count; }
    bool IsEmpty() const { return count == 0; }

private:
    // Unlinks without touching the reference.
    static void Unlink(KObject* object);

    KObject* head = nullptr;
    KObject* tail = nullptr;
    int32_t count = 0;
};

}  // namespace KEngine
