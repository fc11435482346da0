/*
 * Checks the rules that keep a tree of script-backed objects consistent: who may attach to whom,
 * how deep and how large a tree may grow, what a clone takes over, and in which order objects are
 * created, updated and destroyed. The fixture starts the script program and empties the log before
 * each test, so a test can compare the log with exactly the text its own steps produce. Objects
 * live through counted handles and through their parent, so many tests drop a handle after
 * attaching and go on with raw pointers. Reaching into script data goes by byte offsets from the
 * object's data address.
 */
#include "engine/scene/KObject.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/Status.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptVariable.h"
#include "tests/scene/ObjectFixture.h"

using namespace KEngine;
using namespace KEngine::Script;
using namespace KTest;

namespace {

class ObjectTree : public ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // A fatal failure here makes gtest skip the test body, so no test runs without its program
        // loaded.
        ASSERT_TRUE(Start());
        ClearLog();
    }
    void TearDown() override
    {
        // The fixture's members would otherwise last until its destructor, after the base class
        // has torn its part down; the objects have to be let go first.
        for (KUnknownPtr<KObject>* held : {&root, &parent, &a, &b}) held->Reset();
        ObjectFixture::TearDown();
    }

    // root > parent > {a, b}
    void Build()
    {
        // The handles stay set beside the references held by the tree, so a test can detach or
        // destroy an object and still ask about it. A failed assertion below leaves only this
        // function, not the test that called it.
        root = Make("ClassObject", "root");
        parent = Make("ClassObject", "parent");
        a = Make("ClassObject", "a");
        b = Make("ClassObject", "b");
        ASSERT_TRUE(root->Attach(parent.Get()));
        ASSERT_TRUE(parent->Attach(a.Get()));
        ASSERT_TRUE(parent->Attach(b.Get()));
    }

    // Gives the names in list order, joined by commas, which lets one comparison check both
    // membership and order; no children gives an empty string.
    static std::string ChildNames(const KObject* object)
    {
        std::string names;
        for (KObject* child = object->Children().Head(); child; child = KObjectList::Next(child))
            names += std::string(names.empty() ? "" : ",") + child->GetName().CStr();
        return names;
    }

    KUnknownPtr<KObject> root, parent, a, b;
};

// A chain of n objects, each the only child of the one before; returns the root.
KUnknownPtr<KObject> Chain(int n, KObject** last)
{
    KUnknownPtr<KObject> top = KObject::Create<PlainObject>(nullptr, "level");
    KObject* at = top.Get();
    // Starts at 1 because the root is the first level: n = 64 makes 63 attachments. With n = 1 the
    // loop is skipped and last is the root itself. Equal names do not clash, since each parent has
    // one child.
    for (int i = 1; i < n; ++i) {
        KUnknownPtr<KObject> next = KObject::Create<PlainObject>(nullptr, "level");
        EXPECT_TRUE(at->Attach(next.Get()));
        // The handle ends with this pass, but the parent now keeps the object alive, so the raw
        // pointer stays good as long as the root does.
        at = next.Get();
    }
    *last = at;
    return top;
}

}  // namespace

TEST_F(ObjectTree, AttachRefusesWhatWouldBreakTheTree)
{
    Build();
    KUnknownPtr<KObject> unnamed = Make("ClassObject", "");
    KUnknownPtr<KObject> twin = Make("ClassObject", "a");
    KUnknownPtr<KObject> destroyed = Make("ClassObject", "gone");
    DestroyManaged(destroyed.Get());
    struct Case {
        const char* what;
        KObject* to;
        KObject* child;
        bool attached;
        std::string log;
    };
    // The cases share one tree and run in order. The refusals must leave it as it was; only the
    // last one changes it, and the checks after the loop rely on that.
    const Case cases[] = {
        {"unnamed", parent.Get(), unnamed.Get(), false, "KObject::Attach(): can not attach unnamed objects.\n"},
        {"duplicate", parent.Get(), twin.Get(), false,
         "KObject::Attach(): can not attach object 'a' to object 'root.parent', it's name matches with name of one "
         "of existing subobjects.\n"},
        {"itself", parent.Get(), parent.Get(), false,
         "KObject::Attach(): can not attach object 'parent' to object 'root.parent', it is that object or one of its "
         "parents.\n"},
        {"cycle", a.Get(), root.Get(), false,
         "KObject::Attach(): can not attach object 'root' to object 'root.parent.a', it is that object or one of "
         "its parents.\n"},
        {"null", parent.Get(), nullptr, false, ""},
        {"destroyed", parent.Get(), destroyed.Get(), false, ""},
        {"again: to the end", parent.Get(), a.Get(), true, ""},
    };
    for (const Case& c : cases) {
        ClearLog();
        // Status persists between calls, so a failure left by one case would otherwise be taken
        // for the next one's.
        SetStatus(kStatusSuccess);
        EXPECT_EQ(c.to->Attach(c.child), c.attached) << c.what;
        EXPECT_EQ(LogText(), c.log) << c.what;
        // Status follows the log, not the return value: null and the destroyed object are refused
        // silently and leave success in place.
        EXPECT_EQ(GetStatus(), c.log.empty() ? kStatusSuccess : kStatusFailure) << c.what;
    }
    // Attaching a again to its own parent is no name clash with itself; it moves from the front to
    // the back, turning "a,b" into "b,a".
    EXPECT_EQ(ChildNames(parent.Get()), "b,a");
    EXPECT_EQ(a->GetParent(), parent.Get());
    EXPECT_EQ(a->GetFullName(), KString("root.parent.a"));
    EXPECT_EQ(root->GetFullName(), KString("root"));

    // Attached elsewhere, the child leaves its former parent.
    ASSERT_TRUE(root->Attach(a.Get()));
    EXPECT_EQ(ChildNames(parent.Get()), "b");
    EXPECT_EQ(ChildNames(root.Get()), "parent,a");
    EXPECT_EQ(a->GetFullName(), KString("root.a"));
    EXPECT_TRUE(parent->Detach(b.Get()));
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_FALSE(parent->Detach(b.Get())) << "no longer its child";
    EXPECT_FALSE(parent->Detach(a.Get())) << "another object's child";
    EXPECT_EQ(a->GetParent(), root.Get());
    // The explicit destroy comes while handles to the whole tree are still held; b was detached
    // above and is no longer part of it.
    DestroyManaged(root.Get());
}

TEST_F(ObjectTree, TreesStayWithinSixtyFourLevels)
{
    KObject* last = nullptr;
    // This chain already has 64 levels, so the leaf would be the 65th.
    KUnknownPtr<KObject> full = Chain(KObject::kMaxDepth, &last);
    KUnknownPtr<KObject> leaf = KObject::Create<PlainObject>(nullptr, "leaf");
    EXPECT_FALSE(last->Attach(leaf.Get()));
    // The full path repeats "level" for each step down, so only the start and the end of the
    // message are compared.
    EXPECT_EQ(LogText().find("KObject::Attach(): can not attach object 'leaf' to object 'level.level."), 0u);
    EXPECT_NE(LogText().find("', the tree would be more than 64 levels deep.\n"), std::string::npos);

    // A subtree counts with all of its levels.
    KObject* middle = full.Get();
    // Level 1 is the root, so 31 steps down reach level 32.
    for (int i = 0; i < 31; ++i) middle = middle->Children().Head();
    ASSERT_NE(middle, nullptr);
    KObject* halfLast = nullptr;
    // 64 - 32 gives 32 levels, which below level 32 end at exactly 64: the largest subtree that
    // still fits.
    KUnknownPtr<KObject> half = Chain(KObject::kMaxDepth - 32, &halfLast);
    // The middle object already has a child named "level"; without a new name the attachment would
    // be refused as a duplicate, not judged by depth.
    half->SetName("half");
    EXPECT_TRUE(middle->Attach(half.Get()));
    KUnknownPtr<KObject> more = KObject::Create<PlainObject>(nullptr, "more");
    EXPECT_TRUE(more->Attach(half.Get())) << "moved out again";
    // With more on top the subtree has 33 levels, and 32 + 33 = 65 is one too many.
    EXPECT_FALSE(middle->Attach(more.Get()));
    // Dropping the last reference to a root frees its whole tree.
}

TEST_F(ObjectTree, CloneCopiesValuesChildrenAndTheSourcePrefab)
{
    KUnknownPtr<KObject> definition = Make("ClassObject", "Def");
    // File name and flags are set only to show further down that clones do not take them over.
    definition->SetFileName("Data\\Prefabs\\x.pfb");
    definition->SetFlags(KObject::kFlagNotPlaceable);
    KThread* data = definition->GetScriptObject();
    SetIntAt(definition.Get(), kAtInt, 12);
    SetIntAt(definition.Get(), kAtHidden, 34);
    SetIntAt(definition.Get(), kAtPair + 4, 56);
    KStringVar::SetText(data->Data() + kAtString, "text");
    ASSERT_TRUE(KClass::LookupVariable(definition->GetClass(), "da")->ResizeDynamic(3, data->Data() + kAtDynamic));
    // Elements take 4 bytes, so offset 8 is the third and last of the three.
    ScriptArena::WriteInt(ScriptArena::ReadWord(data->Data() + kAtDynamic) + 8, 78);
    KUnknownPtr<KObject> referenced = Make("ClassObject", "referenced");
    ScriptAddress reference = referenced->GetScriptObject()->Data();
    AssignScriptReference(data->Data() + kAtRef, reference);
    for (const char* name : {"first", "second", "third"}) {
        KUnknownPtr<KObject> child = Make("Item", name);
        // The value is the length of the name, 5, 6 and 5, so each copied child can be checked
        // against its own name.
        SetIntAt(child.Get(), kAtItem, int32_t(child->GetName().Length()));
        ASSERT_TRUE(definition->Attach(child.Get()));
    }

    KUnknownPtr<KObject> clone = definition->Clone(KString("clone"));
    ASSERT_TRUE(clone);
    // An empty name is fine for a clone; only attaching asks for one.
    KUnknownPtr<KObject> cloneOfClone = clone->Clone(KString());
    KUnknownPtr<KObject> plain = Make("Derived", "plain");
    plain->SetSourcePrefab("Other");
    KUnknownPtr<KObject> plainClone = plain->Clone(KString("p"));
    KUnknownPtr<KObject> childClone = definition->Children().Head()->Clone(KString("c"));
    struct Case {
        KObject* object;
        const char* name;
        const char* sourcePrefab;
    };
    // A clone of the definition records the definition's name, while a clone of a clone keeps
    // "Def" and does not record "clone". A source set by hand is passed on too. The definition's
    // child has no source of its own, so its clone has none either.
    const Case cases[] = {
        {clone.Get(), "clone", "Def"},
        {cloneOfClone.Get(), "", "Def"},
        {plainClone.Get(), "p", "Other"},
        {childClone.Get(), "c", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->GetName(), KString(c.name)) << c.name;
        EXPECT_EQ(c.object->GetSourcePrefab(), KString(c.sourcePrefab)) << c.name;
        EXPECT_EQ(c.object->GetFlags(), 0u) << c.name;
        EXPECT_TRUE(c.object->GetFileName().IsEmpty()) << c.name;
    }

    for (KObject* copy : {clone.Get(), cloneOfClone.Get()}) {
        ScriptAddress copied = copy->GetScriptObject()->Data();
        EXPECT_EQ(copy->GetClass(), definition->GetClass());
        EXPECT_EQ(IntAt(copy, kAtInt), 12);
        EXPECT_EQ(IntAt(copy, kAtHidden), 34);
        EXPECT_EQ(IntAt(copy, kAtPair + 4), 56);
        EXPECT_EQ(KStringVar::Text(copied + kAtString), KString("text"));
        ScriptAddress elements = ScriptArena::ReadWord(copied + kAtDynamic);
        // Array elements are copied into new storage, whereas the script reference below is
        // shared: the copy holds the same address and adds to its count.
        EXPECT_NE(elements, ScriptArena::ReadWord(data->Data() + kAtDynamic)) << "its own elements";
        EXPECT_EQ(ScriptArrayLength(elements), 3u);
        EXPECT_EQ(ScriptArena::ReadInt(elements + 8), 78);
        EXPECT_EQ(ScriptArena::ReadWord(copied + kAtRef), reference);
        EXPECT_EQ(ChildNames(copy), "first,second,third");
        for (KObject* child = copy->Children().Head(); child; child = KObjectList::Next(child)) {
            EXPECT_EQ(child->GetClass(), KClass::LookupClass("Item"));
            EXPECT_EQ(IntAt(child, kAtItem), int32_t(child->GetName().Length()));
        }
    }
    EXPECT_EQ(ScriptReferenceCount(reference), 3u) << "the definition and two clones";

    // The references and arrays are cleared by hand while the holders are still alive, so the
    // count can be seen to fall from 3 to 0 through these assignments alone.
    for (KObject* holder : {definition.Get(), clone.Get(), cloneOfClone.Get()}) {
        ScriptAddress at = holder->GetScriptObject()->Data();
        AssignScriptReference(at + kAtRef, 0);
        ResizeScriptArray(at + kAtDynamic, 0, 4);
    }
    EXPECT_EQ(ScriptReferenceCount(reference), 0u);
}

TEST_F(ObjectTree, CreationAndDestructionRunInTwoPhases)
{
    KClass* probeClass = KClass::LookupClass("Probe");
    KUnknownPtr<KObject> outer = KObject::Create<ProbeObject>(probeClass, "outer");
    KUnknownPtr<KObject> inner = KObject::Create<ProbeObject>(probeClass, "inner");
    EXPECT_EQ(IntAt(outer.Get(), kAtColor), kNativeColor) << "the native default follows the constructor";
    ASSERT_TRUE(outer->Attach(inner.Get()));
    inner.Reset();
    // The script's line shows Color 5 because it runs before the native default is applied; by the
    // time of destruction the script sees 7.
    EXPECT_EQ(LogText(),
              "script 'outer': state 42, 0 children, Color 5\n"
              "defaults 'outer'\n"
              "script 'inner': state 42, 0 children, Color 5\n"
              "defaults 'inner'\n");

    // Explicitly destroyed while referenced, and by its last reference.
    for (bool explicitly : {true, false}) {
        ClearLog();
        KThread* script = outer->GetScriptObject();
        // Keeps the script thread alive past its object, so that it can still be asked below
        // whether it is dead.
        KUnknownPtr<KThread> keep(script);
        if (explicitly) DestroyManaged(outer.Get());
        else outer.Reset();
        // First the whole tree leaves its lists, parent before child; then scripts and destructors
        // run, child before parent. The outer script therefore counts 0 children although one was
        // attached.
        EXPECT_EQ(LogText(),
                  "leaves its lists 'outer'\n"
                  "leaves its lists 'inner'\n"
                  "script 'inner': state 42, 0 children, Color 7\n"
                  "~ProbeObject 'inner'\n"
                  "script 'outer': state 42, 0 children, Color 7\n"
                  "~ProbeObject 'outer'\n")
            << (explicitly ? "destroyed" : "released");
        EXPECT_TRUE(script->IsDead());
        EXPECT_FALSE(outer) << "destroyed: no longer alive";
        DestroyManaged(outer.Get());  // a second destroy does nothing
        // Builds the pair anew for the next pass; the creation messages are dropped when that pass
        // clears the log.
        outer = KObject::Create<ProbeObject>(probeClass, "outer");
        inner = KObject::Create<ProbeObject>(probeClass, "inner");
        ASSERT_TRUE(outer->Attach(inner.Get()));
        inner.Reset();
    }
}

TEST_F(ObjectTree, AnUpdateWalkEndsAtAChildThatDestroysItself)
{
    // Static because member functions of a local class cannot use the test's automatic variables.
    // It also outlives the test, so it is cleared before each walk.
    static std::string updates;
    class Counting : public KObject {
    public:
        using KObject::KObject;
        void Update(float) override
        {
            // The name is recorded first; nothing touches the object after it has destroyed
            // itself.
            updates += GetName().CStr();
            if (GetName() == "b") DestroyManaged(this);
        }
    };
    KUnknownPtr<KObject> top = Make("ClassObject", "top");
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(top->Attach(KObject::Create<Counting>(nullptr, name).Get()));
    updates.clear();
    top->Update(0.1f);
    // c is missed in this pass only: the walk ends at b, and the second update reaches c.
    EXPECT_EQ(updates, "ab");
    EXPECT_EQ(ChildNames(top.Get()), "a,c");
    updates.clear();
    top->Update(0.1f);
    EXPECT_EQ(updates, "ac");
}

TEST_F(ObjectTree, AnObjectWithoutAClassReadsNothing)
{
    // Without a class there is no script object, so reading fails and writing gives nothing, both
    // without a message.
    KUnknownPtr<KObject> bare = KObject::Create<PlainObject>(nullptr, "bare");
    EXPECT_EQ(bare->GetScriptObject(), nullptr);
    KArchive archive;
    EXPECT_FALSE(bare->Read(KString("i"), archive));
    EXPECT_EQ(Written(bare.Get()), "") << "nor is it written";
    EXPECT_EQ(LogText(), "");
}

TEST_F(ObjectTree, TreesHoldAtMostFourThousandObjects)
{
    KUnknownPtr<KObject> top = KObject::Create<PlainObject>(nullptr, "top");
    KUnknownPtr<KObject> branch = KObject::Create<PlainObject>(nullptr, "branch");
    ASSERT_TRUE(top->Attach(branch.Get()));
    // top and branch are the first two objects, so i from 2 to 4095 adds 4094 and fills the tree
    // to exactly 4096. Odd numbers go under top and even ones under branch, which the lookups by
    // name below depend on.
    for (int i = 2; i < KObject::kMaxTreeObjects; ++i) {
        KUnknownPtr<KObject> leaf = KObject::Create<PlainObject>(nullptr, std::to_string(i).c_str());
        ASSERT_TRUE((i % 2 ? top : branch)->Attach(leaf.Get())) << i;
    }
    KUnknownPtr<KObject> pair = KObject::Create<PlainObject>(nullptr, "pair");
    // The pair counts as two objects, so it needs two free places.
    ASSERT_TRUE(pair->Attach(KObject::Create<PlainObject>(nullptr, "inside").Get()));
    EXPECT_FALSE(branch->Attach(pair.Get()));
    EXPECT_EQ(LogText(), "KObject::Attach(): can not attach object 'pair' to object 'top.branch', the tree would hold "
                         "more than 4096 objects.\n");

    // Moving within the tree changes nothing; what leaves it makes room.
    KObject* leaf = top->FindChild(KString("3"));
    EXPECT_TRUE(branch->Attach(leaf));
    EXPECT_TRUE(top->Attach(leaf));
    // One place is free now, and 4095 + 2 is still over the limit. Detaching "2" frees another,
    // and 4094 + 2 = 4096 fits.
    DestroyManaged(top->FindChild(KString("5")));
    EXPECT_FALSE(top->Attach(pair.Get()));
    ASSERT_TRUE(branch->Detach(branch->FindChild(KString("2"))));
    EXPECT_TRUE(top->Attach(pair.Get()));
}
