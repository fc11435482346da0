/*
 * Maintains the object tree and ties its objects to their script objects. Attach and Detach change
 * the parent link, the children list and the object counts together, and Attach's limits rely on
 * these agreeing. StartScript makes the script object whose variables Clone, Read and Write copy,
 * fill and save. Dispose takes the object out of the tree, destroys its children, then runs the
 * script destructor. Exceptions caught around script calls are logged, and the native work goes
 * on.
 */
#include "engine/scene/KObject.h"

#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/scene/KArchive.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"

namespace KEngine {

// [SECTION] Life

KObject::KObject(Script::KClass* cls, const char* objectName) : name(objectName ? objectName : ""), scriptClass(cls) {}

KObject::~KObject() = default;

KUnknownPtr<KObject> KObject::FromManaged(const KUnknownPtr<Managed>& object)
{
    return KUnknownPtr<KObject>(dynamic_cast<KObject*>(object.Live()));
}

void KObject::StartScript()
{
    if (!scriptClass) return;
    try {
        scriptObject = Script::CreateScriptObject(scriptClass, this);
    } catch (const Exception& e) {
        // A constructor that faults, or no room for the object: the object lives on without.
        LogException(e);
    }
    // This virtual call reaches the derived class because Create calls StartScript after the C++
    // constructor has finished.
    if (scriptObject) WriteScriptDefaults();
}

void KObject::Dispose()
{
    // The counts travel up the parent link, so they must be corrected before it is cleared.
    CountInParents(-treeObjects);
    KObjectList::Leave(this);
    parent = nullptr;
    // The head is fetched anew in every round, since destroying a child can change the list.
    while (KObject* first = children.Head()) {
        // Keeps the child's memory valid for the comparison below, even if the list's reference is
        // dropped meanwhile.
        KUnknownPtr<KObject> hold(first);
        DestroyManaged(first);
        // A child whose own dispose is under way stays whole and listed until it ends.
        if (children.Head() == first) children.Remove(first);
    }
    Script::KThread* thread = scriptObject.Live();
    if (!thread || thread->IsDead()) return;
    int32_t slot = thread->Class() ? thread->Class()->destructorSlot : 0;
    if (slot > 0 && thread->Data()) {
        try {
            thread->CallFunction(uint32_t(slot));
        } catch (const Exception& e) {
            LogException(e);
        }
    }
    // Reached after a destructor that threw a caught exception too; the IsDead test above then
    // keeps it from running twice.
    thread->MarkDead();
}

// [SECTION] Virtual operations

void KObject::Init()
{
    ForEachChild([](KObject& child) { child.Init(); });
}

void KObject::Update(float dt)
{
    ForEachChild([dt](KObject& child) { child.Update(dt); });
}

bool KObject::Attach(KObject* child)
{
    if (!child || !child->IsAlive() || child->IsDisposing() || IsDisposing()) return false;
    if (child->name.IsEmpty()) return LogStatus(kStatusFailure, "KObject::Attach(): can not attach unnamed objects.\n");
    KObject* same = FindChild(child->name);
    // A child already attached here finds itself and passes; it then moves to the end of the list.
    if (same && same != child) {
        return LogStatus(kStatusFailure,
                         "KObject::Attach(): can not attach object '%s' to object '%s', it's name matches with name "
                         "of one of existing subobjects.\n",
                         child->name.CStr(), GetFullName().CStr());
    }
    // A cycle would make the walks up the parent links, such as Root and GetFullName, run forever.
    for (const KObject* ancestor = this; ancestor; ancestor = ancestor->parent) {
        if (ancestor == child) {
            return LogStatus(kStatusFailure,
                             "KObject::Attach(): can not attach object '%s' to object '%s', it is that object or "
                             "one of its parents.\n",
                             child->name.CStr(), GetFullName().CStr());
        }
    }
    // Depth counts this object and Height counts the child, so the sum is the new deepest level:
    // under a parent at level 60, a subtree of height 4 fits and one of height 5 is refused.
    if (Depth() + child->Height() > kMaxDepth) {
        return LogStatus(kStatusFailure,
                         "KObject::Attach(): can not attach object '%s' to object '%s', the tree would be more "
                         "than %i levels deep.\n",
                         child->name.CStr(), GetFullName().CStr(), kMaxDepth);
    }
    const KObject* root = Root();
    // A move within one tree leaves its total unchanged, so the size limit applies to a child from
    // another tree: 4000 objects accept 96 more, not 97.
    if (child->Root() != root && root->treeObjects + child->treeObjects > kMaxTreeObjects) {
        return LogStatus(kStatusFailure,
                         "KObject::Attach(): can not attach object '%s' to object '%s', the tree would hold more "
                         "than %i objects.\n",
                         child->name.CStr(), GetFullName().CStr(), kMaxTreeObjects);
    }
    // The subtree is subtracted through the old parent link and added through the new one, so the
    // two calls must stand on either side of the change.
    child->CountInParents(-child->treeObjects);
    children.Append(child);
    child->parent = this;
    child->CountInParents(child->treeObjects);
    return true;
}

bool KObject::Detach(KObject* child)
{
    if (!child || !child->IsAlive() || !children.Contains(child)) return false;
    child->CountInParents(-child->treeObjects);
    child->parent = nullptr;
    // Comes last because it drops the list's reference, which may be what keeps the child alive.
    children.Remove(child);
    return true;
}

KUnknownPtr<KObject> KObject::Clone(const KString& cloneName)
{
    KUnknownPtr<KObject> clone = FromManaged(Script::CreateNativeObject(scriptClass));
    if (!clone) return clone;
    clone->name = cloneName;
    clone->sourcePrefab = fileName.IsEmpty() ? sourcePrefab : name;
    Script::KThread* mine = scriptObject.Live();
    Script::KThread* theirs = clone->scriptObject.Live();
    // The copy follows one class's variables, so both script objects must be of that same class.
    if (mine && theirs && mine->Class() == theirs->Class()) {
        try {
            Script::KClass::CopyVariables(mine->Class(), theirs->Data(), mine->Data());
        } catch (const Exception& e) {
            LogException(e);  // a resize function that faulted
        }
    }
    // A child's clone is complete with its own subtree before it is attached, so Attach checks its
    // full height and count. A copy that is null or refused is left out.
    ForEachChild([&](KObject& child) {
        KUnknownPtr<KObject> copy = child.Clone(child.name);
        if (copy) clone->Attach(copy.Get());
    });
    return clone;
}

bool KObject::Read(const KString& variableName, KArchive& archive)
{
    Script::KThread* thread = scriptObject.Live();
    if (!scriptClass || !thread || thread->IsDead()) return false;
    try {
        // A false result and a caught exception both fall through to the log line below.
        if (Script::KClass::ReadVariable(thread->Class(), variableName, thread->Data(), archive.Lexer()))
            return true;
    } catch (const Exception& e) {
        LogException(e);  // a resize function that faulted
    }
    Log("KObject::Read(): an error occured while reading variable '%s' in object '%s'.\n", variableName.CStr(),
        name.CStr());
    return false;
}

void KObject::Write(KArchive& archive)
{
    Script::KThread* thread = scriptObject.Live();
    if (!scriptClass || !thread || thread->IsDead() || !archive.Stream()) return;
    // Held until the write ends, because defaults points to the prefab's script object.
    KUnknownPtr<KObject> prefab;
    if (!sourcePrefab.IsEmpty()) prefab = FindPrefab(sourcePrefab);
    const Managed* defaults = prefab ? prefab->scriptObject.Get() : nullptr;
    Script::WriteScriptObject(thread, defaults, *archive.Stream());
}

void KObject::SetFlags(uint32_t newFlags) { flags = newFlags; }

// [SECTION] Names and tree

KString KObject::GetFullName() const
{
    KString full = name;
    // Built from the object upwards: "c", then "b.c", then "a.b.c".
    for (const KObject* up = parent; up; up = up->parent) full = up->name + "." + full;
    return full;
}

void KObject::GetChildren(KArray<KUnknownPtr<KObject>>& out) const
{
    out.Resize(0);
    for (KObject* child = children.Head(); child; child = KObjectList::Next(child)) out.Append(KUnknownPtr<KObject>(child));
}

KObject* KObject::FindChild(const KString& childName) const
{
    for (KObject* child = children.Head(); child; child = KObjectList::Next(child))
        if (child->name.Equals(childName)) return child;
    return nullptr;
}

int KObject::Depth() const
{
    int levels = 1;
    for (const KObject* up = parent; up; up = up->parent) ++levels;
    return levels;
}

const KObject* KObject::Root() const
{
    const KObject* root = this;
    while (root->parent) root = root->parent;
    return root;
}

// Starts at the parent, since this object's own count covers just itself and what lies below:
// attaching a subtree of 3 adds 3 to every object above it.
void KObject::CountInParents(int delta)
{
    for (KObject* up = parent; up; up = up->parent) up->treeObjects += delta;
}

int KObject::Height() const
{
    // Attach keeps every tree within kMaxDepth, so the recursion is that shallow.
    int below = 0;
    for (const KObject* child = children.Head(); child; child = KObjectList::Next(child)) {
        int height = child->Height();
        if (height > below) below = height;
    }
    return below + 1;
}

}  // namespace KEngine
