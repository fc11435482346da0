// KEngine::Managed: base of every reference-counted engine object.
//
// {virtual table, self pointer, reference count}. An object can be destroyed while references
// remain: its destructor runs, the self pointer becomes null, and the memory stays until the last
// reference goes. Every holder asks IsAlive() before using the object, through a Managed
// pointer: what stays of a destroyed object is a plain dead Managed, no longer the derived type.
//
// Destruction has two steps: Dispose runs once while the object is still whole (every derived
// part alive), then the destructors. References the object drops on itself during Dispose never
// free it, and a destroy asked for during Dispose is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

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
    // True from the start of Dispose on.
    bool IsDisposing() const { return phase != Phase::Whole; }
    Managed* Self() const { return self; }
    int32_t RefCount() const { return refCount; }
    void AddRef() { ++refCount; }
    // One reference less when it is not the last; false leaves the last one to ReleaseManaged.
    bool DropSharedReference()
    {
        if (refCount <= 1) return false;
        --refCount;
        return true;
    }

protected:
    // Runs once before the destructor, by explicit destruction or the last reference. An override
    // does its own part first and then calls its base's.
    virtual void Dispose() {}

private:
    friend void ReleaseManaged(Managed*);
    friend void DestroyManaged(Managed*);

    // What DestroyManaged leaves in the storage for the remaining holders.
    struct Dead {};
    Managed(Dead, int32_t refCount) : self(nullptr), refCount(refCount), phase(Phase::Disposed) {}

    enum class Phase : uint8_t { Whole, Disposing, Disposed };
    // Dispose under one reference of its own, so that nothing it drops reaches zero.
    void RunDispose();

    Managed* self;
    int32_t refCount = 0;
    Phase phase = Phase::Whole;
};

// One reference less; at 0 a living object is destroyed and its memory freed.
void ReleaseManaged(Managed* object);
// Runs the destructor now; the memory stays while references remain (freed at once when none do).
void DestroyManaged(Managed* object);

// dynamic_cast that takes an object of the very kind asked for without the walk up the class
// tree: most callers hand over exactly that kind.
template <typename T, typename From>
T* KindCast(From* object)
{
    if (typeid(*object) == typeid(T)) return static_cast<T*>(object);
    return dynamic_cast<T*>(object);
}

}  // namespace KEngine
