#include "engine/foundation/Managed.h"

#include "engine/foundation/KAllocator.h"

#include <new>

namespace KEngine {

void* Managed::operator new(size_t bytes) { return GetObjectPool()->Alloc(bytes); }

void Managed::operator delete(void* memory) { GetObjectPool()->Free(memory); }

void Managed::RunDispose()
{
    phase = Phase::Disposing;
    ++refCount;
    Dispose();
    --refCount;
    phase = Phase::Disposed;
}

void ReleaseManaged(Managed* object)
{
    if (!object) return;
    if (--object->refCount > 0) return;
    if (object->self) {
        // The count is back at zero only when Dispose handed out no reference that outlives it.
        if (object->phase == Managed::Phase::Whole) object->RunDispose();
        if (object->refCount > 0) return;
        object->~Managed();
    }
    GetObjectPool()->Free(object);
}

void DestroyManaged(Managed* object)
{
    if (!object || !object->self || object->phase == Managed::Phase::Disposing) return;
    if (object->phase == Managed::Phase::Whole) object->RunDispose();
    int32_t references = object->refCount;
    object->~Managed();
    if (references <= 0) {
        GetObjectPool()->Free(object);
        return;
    }
    // The destroyed object's fields may not be read any more (the compiler drops the destructor's
    // store to self), so a dead Managed with the count takes its place.
    ::new (static_cast<void*>(object)) Managed(Managed::Dead{}, references);
}

}  // namespace KEngine
