// KEngine::Managed: base of every reference-counted engine object.
//
// {virtual table, self pointer, reference count}. An object can be destroyed while references
// remain: its destructor runs, the self pointer becomes null, and the memory stays until the last
// reference goes. Every holder asks IsAlive() before using the object, through a Managed
// pointer: what stays of a destroyed object is a plain dead Managed, no longer the derived type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KEngine {

class Managed {
public:
    Managed() : self(this) {}
    virtual ~Managed() { self = nullptr; }
    Managed(const Managed&) = delete;
    Managed& operator=(const Managed&) = delete;

    // Memory comes from the object pool (KAllocator).
    static void* operator new(size_t bytes);
    static void operator delete(void* memory);

    bool IsAlive() const { return self != nullptr; }
    Managed* Self() const { return self; }
    int32_t RefCount() const { return refCount; }
    void AddRef() { ++refCount; }

private:
    friend void ReleaseManaged(Managed*);
    friend void DestroyManaged(Managed*);

    // What DestroyManaged leaves in the storage for the remaining holders.
    struct Dead {};
    Managed(Dead, int32_t refCount) : self(nullptr), refCount(refCount) {}

    Managed* self;
    int32_t refCount = 0;
};

// One reference less; at 0 a living object is destroyed and its memory freed.
void ReleaseManaged(Managed* object);
// Runs the destructor now; the memory stays while references remain (freed at once when none do).
void DestroyManaged(Managed* object);

}  // namespace KEngine
