/*
 * Checks the life of reference-counted objects: when Dispose and the destructor run, and when the
 * memory goes back to the pool. Destroying and freeing are separate steps, because an object
 * destroyed explicitly keeps its memory until the last KUnknownPtr lets go. Probe counts
 * destructor runs and Disposing logs the order of its steps, while the fixture compares the pool's
 * live count before and after each test.
 */
#include "engine/foundation/Managed.h"

#include <gtest/gtest.h>

#include <utility>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KUnknownPtr.h"

using KEngine::DestroyManaged;
using KEngine::GetObjectPool;
using KEngine::KUnknownPtr;
using KEngine::Managed;

namespace {

// Counts its destructor runs and can hold a reference to another object.
struct Probe : Managed {
    explicit Probe(int* destroyed) : destroyed(destroyed) {}
    ~Probe() override { ++*destroyed; }
    int* destroyed;
    KUnknownPtr<Probe> child;
};

class ManagedTest : public ::testing::Test {
protected:
    // Runs after the test body's local pointers are gone, so what is still counted here is a real
    // leak.
    void TearDown() override { EXPECT_EQ(GetObjectPool()->LiveCount(), liveBefore) << "leaked objects"; }

    // The pool is shared by the process, so tests compare against this starting count and not
    // against 0.
    const int64_t liveBefore = GetObjectPool()->LiveCount();
    int destroyed = 0;
};

}  // namespace

TEST_F(ManagedTest, LastReferenceDestroysAndFrees)
{
    // The pointer takes the first reference, raising the count to 1.
    KUnknownPtr<Probe> p(new Probe(&destroyed));
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(GetObjectPool()->LiveCount(), liveBefore + 1);
    {
        KUnknownPtr<Probe> copy = KUnknownPtr<Probe>::Copy(p);
        EXPECT_EQ(p->RefCount(), 2);
    }
    EXPECT_EQ(destroyed, 0);
    p.Reset();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedTest, DestroyedObjectStaysUntilItsLastReference)
{
    KUnknownPtr<Probe> p(new Probe(&destroyed));
    Managed* raw = p.Get();  // a destroyed object is read only through the base
    DestroyManaged(raw);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(raw->IsAlive());
    EXPECT_EQ(raw->Self(), nullptr);
    EXPECT_TRUE(p.IsNull());
    EXPECT_FALSE(static_cast<bool>(p));
    EXPECT_TRUE(p == nullptr);
    EXPECT_FALSE(p != nullptr);
    // The destructor has run, but p still holds the memory, so the pool counts the object as live.
    EXPECT_EQ(GetObjectPool()->LiveCount(), liveBefore + 1);

    // FromLive and Assign give null for a destroyed object and leave its count alone, whereas Copy
    // takes a reference regardless.
    KUnknownPtr<Probe> live = KUnknownPtr<Probe>::FromLive(p);
    EXPECT_EQ(live.Get(), nullptr);
    EXPECT_EQ(raw->RefCount(), 1);

    KUnknownPtr<Probe> copy = KUnknownPtr<Probe>::Copy(p);
    EXPECT_EQ(copy.Get(), raw);
    EXPECT_EQ(raw->RefCount(), 2);

    KUnknownPtr<Probe> assigned;
    assigned.Assign(p);
    EXPECT_EQ(assigned.Get(), nullptr);
    EXPECT_EQ(raw->RefCount(), 2);

    copy.Reset();
    DestroyManaged(raw);  // a second destroy is ignored
    p.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedTest, DestroyWithoutReferencesFreesAtOnce)
{
    // With a count of 0 nothing would free the object later, so the call must do it; TearDown
    // checks that.
    DestroyManaged(new Probe(&destroyed));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedTest, FromLiveOfALiveObjectTakesAReference)
{
    KUnknownPtr<Probe> p(new Probe(&destroyed));
    KUnknownPtr<Probe> live = KUnknownPtr<Probe>::FromLive(p);
    EXPECT_EQ(live.Get(), p.Get());
    EXPECT_EQ(p->RefCount(), 2);
    EXPECT_TRUE(live != nullptr);
}

TEST_F(ManagedTest, AssignRaisesTheNewTargetBeforeDroppingTheOld)
{
    // The parent holds the only other reference to its child; dropping the parent first would
    // free the child before it is taken.
    int childDestroyed = 0;
    KUnknownPtr<Probe> p(new Probe(&destroyed));
    p->child = KUnknownPtr<Probe>(new Probe(&childDestroyed));
    Probe* child = p->child.Get();
    ASSERT_EQ(child->RefCount(), 1);

    // The child's count goes 1 to 2, then the parent dies and its child member drops it back to 1.
    // The argument itself lives inside the dying parent.
    p.Assign(p->child);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(childDestroyed, 0);
    EXPECT_EQ(p.Get(), child);
    EXPECT_EQ(child->RefCount(), 1);

    // Self-assignment must not let the count touch 0 on the way.
    p = p;
    EXPECT_EQ(child->RefCount(), 1);
    p.Reset();
    EXPECT_EQ(childDestroyed, 1);
}

TEST_F(ManagedTest, ReferencesConvertToTheBase)
{
    KUnknownPtr<Probe> p(new Probe(&destroyed));
    KUnknownPtr<> base(p);
    EXPECT_EQ(p->RefCount(), 2);
    // A move hands the reference over, so the count stays at 2 and the source becomes null.
    KUnknownPtr<> moved(std::move(base));
    EXPECT_EQ(base.Get(), nullptr);
    EXPECT_EQ(p->RefCount(), 2);
}

namespace {

// Logs its two destruction steps; while disposing it takes and drops a reference on itself, asks
// to be destroyed again, and may hand a reference out.
struct Disposing : Managed {
    explicit Disposing(std::string* log) : log(log) {}
    ~Disposing() override { *log += "destructor;"; }
    void Dispose() override
    {
        *log += IsDisposing() ? "dispose;" : "not disposing;";
        { KUnknownPtr<Disposing> self(this); }
        // Ignored, as disposal is already under way; otherwise Dispose would call itself without
        // end.
        DestroyManaged(this);
        if (keeper) *keeper = KUnknownPtr<Disposing>(this);
        *log += IsAlive() ? "whole;" : "gone;";
    }
    std::string* log;
    // Where Dispose stores an extra reference; null means none is handed out.
    KUnknownPtr<Disposing>* keeper = nullptr;
};

}  // namespace

TEST_F(ManagedTest, DisposeRunsOnceWhileTheObjectIsWhole)
{
    std::string log;
    KUnknownPtr<Disposing> p(new Disposing(&log));
    p.Reset();
    EXPECT_EQ(log, "dispose;whole;destructor;") << "by the last reference";

    log.clear();
    p = KUnknownPtr<Disposing>(new Disposing(&log));
    Managed* raw = p.Get();
    DestroyManaged(raw);
    EXPECT_EQ(log, "dispose;whole;destructor;") << "explicitly";
    // Destroyed explicitly, the object still has p's reference, so its memory stays until the
    // Reset below.
    EXPECT_EQ(raw->RefCount(), 1);
    p.Reset();

    // A reference handed out while disposing keeps the object, disposed, until it goes.
    log.clear();
    KUnknownPtr<Disposing> kept;
    p = KUnknownPtr<Disposing>(new Disposing(&log));
    p->keeper = &kept;
    // The last reference goes, Dispose runs and hands a new one to kept, so the destructor is put
    // off.
    p.Reset();
    EXPECT_EQ(log, "dispose;whole;");
    EXPECT_TRUE(kept->IsAlive());
    EXPECT_TRUE(kept->IsDisposing());
    kept->keeper = nullptr;
    // Runs the destructor that was put off, without a second Dispose; kept then holds only the
    // memory.
    DestroyManaged(kept.Get());
    EXPECT_EQ(log, "dispose;whole;destructor;");
    kept.Reset();
}
