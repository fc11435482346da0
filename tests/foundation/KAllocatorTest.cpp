/*
 * Checks the count of live allocations, and that managed objects are taken from the installed pool
 * and given back to it.
 */
#include "engine/foundation/KAllocator.h"

#include <gtest/gtest.h>

#include "engine/foundation/Managed.h"

using KEngine::GetObjectPool;
using KEngine::KAllocator;
using KEngine::SetObjectPool;

TEST(KAllocator, CountsLiveAllocations)
{
    KAllocator pool;
    void* a = pool.Alloc(16);
    // An allocation of zero bytes still counts as live until freed, whereas freeing null changes
    // nothing.
    void* b = pool.Alloc(0);
    EXPECT_EQ(pool.LiveCount(), 2);
    pool.Free(a);
    pool.Free(nullptr);
    EXPECT_EQ(pool.LiveCount(), 1);
    pool.Free(b);
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(KAllocator, ManagedObjectsComeFromTheInstalledPool)
{
    EXPECT_EQ(GetObjectPool(), &KAllocator::Engine());
    KAllocator module;
    SetObjectPool(&module);
    const int64_t engineBefore = KAllocator::Engine().LiveCount();
    auto* object = new KEngine::Managed();
    object->AddRef();
    EXPECT_EQ(module.LiveCount(), 1);
    EXPECT_EQ(KAllocator::Engine().LiveCount(), engineBefore);
    KEngine::ReleaseManaged(object);
    EXPECT_EQ(module.LiveCount(), 0);
    // Null brings back the engine pool, before the local one goes out of scope.
    SetObjectPool(nullptr);
    EXPECT_EQ(GetObjectPool(), &KAllocator::Engine());
}
