/*
 * Tests the growable array: how capacity follows the growth step, what shrinking and removal leave
 * behind, and when elements are copied or destroyed. KString's reference count is the probe for
 * element lifetimes, since each copy held by an array adds one reference and each destroyed
 * element gives one back.
 */
#include "engine/foundation/KArray.h"

#include <gtest/gtest.h>

#include "engine/foundation/KString.h"

using KEngine::KArray;
using KEngine::KString;

TEST(KArray, GrowsInWholeSteps)
{
    struct Case { int32_t growBy; int32_t count; int32_t capacity; };
    // Capacity is the count rounded up to whole steps: 25 elements with a step of 10 need three
    // steps, so 30.
    const Case cases[] = {
        {32, 1, 32}, {32, 32, 32}, {32, 33, 64}, {10, 25, 30}, {1, 7, 7},
        {0, 5, 5}, {-3, 5, 5},  // no step: exactly what is needed, never a hang
    };
    for (const Case& c : cases) {
        KArray<uint32_t> a(c.growBy);
        a.Resize(c.count);
        EXPECT_EQ(a.Count(), c.count) << c.growBy;
        EXPECT_EQ(a.Capacity(), c.capacity) << c.growBy << " " << c.count;
        for (uint32_t v : a) EXPECT_EQ(v, 0u);
    }
    KArray<uint32_t> appended(0);
    for (uint32_t i = 0; i < 100; ++i) appended.Append(i);
    EXPECT_EQ(appended.Capacity(), 100);
    EXPECT_EQ(appended[99], 99u);
}

TEST(KArray, ReserveMakesRoomOnceInWholeSteps)
{
    KArray<uint32_t> a;
    a.Append(7);
    a.Reserve(1000);
    // The default step is 32, and 1000 rounds up to 32 steps, 1024.
    EXPECT_EQ(a.Capacity(), 1024);
    const uint32_t* data = a.Data();
    for (uint32_t i = 1; i < 1000; ++i) a.Append(i);
    EXPECT_EQ(a.Data(), data);  // no copy while filling what was reserved
    EXPECT_EQ(a[0], 7u);
    a.Reserve(10);
    EXPECT_EQ(a.Capacity(), 1024);
}

TEST(KArray, ShrinkingKeepsTheCapacity)
{
    KEngine::U32Array a;
    a.Resize(33);
    ASSERT_EQ(a.Capacity(), 64);
    a[0] = 7;
    a.Resize(1);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a.Capacity(), 64);
    EXPECT_EQ(a[0], 7u);
    // Element 65 no longer fits in 64, so one more step of 32 gives 96. The old element survives
    // the move and the new ones are zero.
    a.Resize(65);
    EXPECT_EQ(a.Capacity(), 96);
    EXPECT_EQ(a[0], 7u);
    EXPECT_EQ(a[64], 0u);
    a.Resize(-4);
    EXPECT_EQ(a.Count(), 0);
    a.Free();
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(KArray, ElementsWithDestructorsAreFinalised)
{
    KString name("name");
    {
        KArray<KString> names;
        names.Resize(3, name);
        // One reference for the local string and three for the elements.
        EXPECT_EQ(name.RefCount(), 4);
        names.Resize(40);  // moved into new storage, no reference lost or gained
        EXPECT_EQ(name.RefCount(), 4);
        EXPECT_TRUE(names[39].IsEmpty());
        names.Resize(1);
        EXPECT_EQ(name.RefCount(), 2);
        KArray<KString> copy(names);
        EXPECT_EQ(name.RefCount(), 3);
        names.RemoveAt(0);
        EXPECT_EQ(name.RefCount(), 2);
        // An index past the end is ignored.
        names.RemoveAt(5);
        EXPECT_EQ(names.Count(), 0);
    }
    EXPECT_EQ(name.RefCount(), 1);
}

TEST(KArray, AppendsAnElementOfItself)
{
    KArray<KString> names;
    names.Append(KString("first"));
    // The argument refers to an element in the array's own storage, which growth replaces, so its
    // value must survive the reallocation inside Append.
    for (int i = 0; i < 70; ++i) names.Append(names[0]);  // crosses two growths
    EXPECT_EQ(names.Count(), 71);
    for (const KString& n : names) EXPECT_STREQ(n.CStr(), "first");
    EXPECT_EQ(names[0].RefCount(), 71);

    KEngine::U32Array numbers;
    numbers.Append(5);
    for (int i = 0; i < 40; ++i) numbers.Append(numbers[numbers.Count() - 1] + 1);
    // Each element is one more than the last, so index 40 holds 5 + 40.
    EXPECT_EQ(numbers[40], 45u);
}

TEST(KArray, RemoveAtShiftsTheRest)
{
    KEngine::U32Array a;
    for (uint32_t v : {1u, 2u, 3u, 4u}) a.Append(v);
    a.RemoveAt(1);
    a.RemoveAt(-1);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 3u);
    EXPECT_EQ(a[2], 4u);
}
