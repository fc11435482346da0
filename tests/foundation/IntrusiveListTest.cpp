/*
 * Tests a doubly linked list whose links live inside the items. An item has a single link, so it
 * can be in one list at a time, and linking it again moves it. After the moves the tests call Ids,
 * which walks a list in both directions, so a broken link shows even when one direction still
 * looks right.
 */
#include "engine/foundation/IntrusiveList.h"

#include <gtest/gtest.h>

#include <vector>

using KEngine::IntrusiveLink;
using KEngine::IntrusiveList;

namespace {

struct Item {
    int id;
    IntrusiveLink<Item> link;
};
using ItemList = IntrusiveList<Item, &Item::link>;

std::vector<int> Ids(const ItemList& list)
{
    std::vector<int> ids;
    for (Item* i = list.Head(); i; i = ItemList::Next(i)) ids.push_back(i->id);
    std::vector<int> back;
    // Inserting at the front turns the tail-to-head walk back into list order, so the two results
    // can be compared directly.
    for (Item* i = list.Tail(); i; i = ItemList::Prev(i)) back.insert(back.begin(), i->id);
    EXPECT_EQ(ids, back) << "links disagree";
    EXPECT_EQ(int(ids.size()), list.Count());
    return ids;
}

}  // namespace

TEST(IntrusiveList, LinkingMovesAnObjectBetweenLists)
{
    Item a{1, {}}, b{2, {}}, c{3, {}};
    ItemList first, second;
    first.PushFront(&a);
    first.PushFront(&b);
    first.MoveToTail(&c);
    EXPECT_EQ(Ids(first), (std::vector<int>{2, 1, 3}));

    // The item is already a member: it must change place without being counted twice.
    first.MoveToTail(&b);
    EXPECT_EQ(Ids(first), (std::vector<int>{1, 3, 2}));
    first.PushFront(&b);
    EXPECT_EQ(Ids(first), (std::vector<int>{2, 1, 3}));

    second.PushFront(&a);
    EXPECT_EQ(Ids(first), (std::vector<int>{2, 3}));
    EXPECT_EQ(Ids(second), (std::vector<int>{1}));
    EXPECT_TRUE(second.Contains(&a));
    EXPECT_FALSE(first.Contains(&a));
}

TEST(IntrusiveList, RemoveIfMemberOnlyTouchesItsOwnMembers)
{
    Item a{1, {}}, b{2, {}};
    ItemList first, second;
    first.PushFront(&a);
    first.MoveToTail(&b);

    // The item belongs to the other list, so its links must stay untouched.
    second.RemoveIfMember(&a);
    EXPECT_EQ(Ids(first), (std::vector<int>{1, 2}));

    first.RemoveIfMember(&b);
    EXPECT_EQ(Ids(first), (std::vector<int>{1}));
    EXPECT_EQ(b.link.list, nullptr);
    EXPECT_EQ(b.link.prev, nullptr);
    EXPECT_EQ(b.link.next, nullptr);

    ItemList::Unlink(&b);  // not linked: nothing happens
    EXPECT_EQ(first.Count(), 1);
}

TEST(IntrusiveList, DestroyedListReleasesItsMembers)
{
    Item a{1, {}}, b{2, {}};
    {
        // The items outlive this list, so its destructor has to clear their links or they would
        // point to a dead list.
        ItemList list;
        list.PushFront(&a);
        list.PushFront(&b);
    }
    EXPECT_EQ(a.link.list, nullptr);
    EXPECT_EQ(b.link.list, nullptr);
    EXPECT_EQ(a.link.prev, nullptr);
    EXPECT_EQ(b.link.next, nullptr);
}
