// IntrusiveList: {head, tail, count} over links that the listed objects embed, each
// {prev, next, owner list}, so an object knows which list holds it.
//
//     struct Widget { IntrusiveLink<Widget> siblings; };
//     IntrusiveList<Widget, &Widget::siblings> children;
#pragma once

#include <cstdint>

namespace KEngine {

template <typename T>
struct IntrusiveLink {
    T* prev = nullptr;
    T* next = nullptr;
    void* list = nullptr;  // the IntrusiveList that holds the object, or null
};

template <typename T, IntrusiveLink<T> T::*Link>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;
    ~IntrusiveList() { UnlinkAll(); }

    // Unlinks the object from whatever list holds it, then links it at the head.
    void PushFront(T* object)
    {
        Unlink(object);
        IntrusiveLink<T>& link = object->*Link;
        link.next = head;
        (head ? (head->*Link).prev : tail) = object;
        head = object;
        link.list = this;
        ++count;
    }

    // Unlinks the object from whatever list holds it, then appends it at the tail.
    void MoveToTail(T* object)
    {
        Unlink(object);
        IntrusiveLink<T>& link = object->*Link;
        link.prev = tail;
        (tail ? (tail->*Link).next : head) = object;
        tail = object;
        link.list = this;
        ++count;
    }

    void RemoveIfMember(T* object)
    {
        if ((object->*Link).list == this) Unlink(object);
    }

    // Unlinks the object from the list that holds it, any list of this kind.
    static void Unlink(T* object)
    {
        IntrusiveLink<T>& link = object->*Link;
        auto* owner = static_cast<IntrusiveList*>(link.list);
        if (!owner) return;
        (link.prev ? (link.prev->*Link).next : owner->head) = link.next;
        (link.next ? (link.next->*Link).prev : owner->tail) = link.prev;
        --owner->count;
        link = IntrusiveLink<T>{};
    }

    void UnlinkAll()
    {
        while (head) Unlink(head);
    }

    bool Contains(const T* object) const { return (object->*Link).list == this; }
    T* Head() const { return head; }
    T* Tail() const { return tail; }
    static T* Next(const T* object) { return (object->*Link).next; }
    static T* Prev(const T* object) { return (object->*Link).prev; }
    int32_t Count() const { return count; }
    bool IsEmpty() const { return count == 0; }

private:
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
};

}  // namespace KEngine
