/*
 * Counts live blocks over malloc and free, and holds the module's pool choice, where null means
 * the engine's own.
 */
#include "engine/foundation/KAllocator.h"

#include <cstdlib>
#include <new>

namespace KEngine {

namespace {
KAllocator* g_pool = nullptr;
}

void* KAllocator::Alloc(size_t bytes)
{
    // malloc(0) may return null, which would look like exhausted memory here.
    void* memory = malloc(bytes ? bytes : 1);
    if (!memory) throw std::bad_alloc();
    ++live;
    return memory;
}

void KAllocator::Free(void* memory)
{
    if (!memory) return;
    --live;
    free(memory);
}

KAllocator& KAllocator::Engine()
{
    static KAllocator pool;
    return pool;
}

KAllocator* GetObjectPool() { return g_pool ? g_pool : &KAllocator::Engine(); }
void SetObjectPool(KAllocator* pool) { g_pool = pool; }

}  // namespace KEngine
