// KAllocator: the one object pool of managed objects. Its address travels in the start-up record
// so that the render library allocates and frees through the same pool as the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KEngine {

class KAllocator {
public:
    virtual ~KAllocator() = default;
    virtual void* Alloc(size_t bytes);
    virtual void Free(void* memory);

    // Objects allocated and not yet freed: tests check it for leaks.
    int64_t LiveCount() const { return live; }

    // The engine's pool, a static object.
    static KAllocator& Engine();

private:
    int64_t live = 0;
};

// The pool that managed objects of this module come from: the engine's own unless a module
// (the render library) is handed another one through the start-up record.
KAllocator* GetObjectPool();
void SetObjectPool(KAllocator* pool);

}  // namespace KEngine
