#include "engine/foundation/Managed.h"

#include "engine/foundation/KAllocator.h"

namespace KEngine {

void* Managed::operator new(size_t bytes) { return GetObjectPool()->Alloc(bytes); }

void Managed::operator delete(void* memory) { GetObjectPool()->Free(memory); }

void ReleaseManaged(Managed* object)
{
    if (!object) return;
    if (--object->refCount > 0) return;
    if (object->self) object->~Managed();
    GetObjectPool()->Free(object);
}

void DestroyManaged(Managed* object)
{
    if (!object || !object->self) return;
    object->~Managed();
    if (object->refCount <= 0) GetObjectPool()->Free(object);
}

}  // namespace KEngine
