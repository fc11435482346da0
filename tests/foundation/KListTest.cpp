/*
 * Checks a doubly linked list by walking it from both ends, so that a wrong link in either
 * direction shows up. The second test stores KString values and uses their reference count to see
 * whether the nodes' copies are destroyed.
 */
#include "engine/foundation/KList.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/KString.h"

using KEngine::KList;
using KEngine::KString;

namespace {

template <typename T>
std::vector<T> Forward(const KList<T>& list)
{
    std::vector<T> values;
    for (const T& v : list) values.push_back(v);
    return values;
}

template <typename T>
std::vector<T> Backward(const KList<T>& list)
{
    std::vector<T> values;
    for (auto* node = list.Tail(); node; node = node->prev) values.push_back(node->value);
    return values;
}

}  // namespace

TEST(KList, PushesAtBothEndsAndRemovesAnyNode)
{
    KList<int> list;
    // The returned node is kept, as Remove takes a node and not a value.
    auto* two = list.PushBack(2);
    list.PushBack(3);
    list.PushFront(1);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.Count(), 3);

    list.Remove(two);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 1}));
    list.Remove(list.Head());
    list.Remove(list.Tail());
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);

    // A single node has to be head and tail at once, also in a list that was emptied before.
    list.PushFront(9);
    EXPECT_EQ(list.Head(), list.Tail());
}

TEST(KList, ClearFinalisesEveryValue)
{
    KString name("name");
    KList<KString> list;
    list.PushBack(name);
    list.PushFront(name);
    // One reference is held by name itself and one by each of the two nodes.
    EXPECT_EQ(name.RefCount(), 3);
    list.Clear();
    EXPECT_EQ(name.RefCount(), 1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    {
        // Leaving the scope without Clear must release the copy too.
        KList<KString> scoped;
        scoped.PushBack(name);
    }
    EXPECT_EQ(name.RefCount(), 1);
}
