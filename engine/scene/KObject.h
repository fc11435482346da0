// KObject: the managed base of every object that prefabs, levels, materials and profiles are made
// of. A name unique among its siblings, ordered children, a parent, and a script class with the
// script object that holds the object's variables and runs its code.
//
// Life in two phases on each side:
// - Creation: a factory builds the whole native object (KObject::Create), then its script object
//   is created (constructor run, initial state entered), then each native class writes its script
//   defaults, base first (WriteScriptDefaults).
// - Destruction: Dispose runs once while the object is whole: each class leaves its own lists
//   (derived first), then the base leaves its list, destroys its children and runs the script
//   destructor. Only then do the C++ destructors run.
//
// Children are held by counted references in the children list; the parent link is not counted,
// so dropping the last reference to a root frees its whole tree.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/scene/KObjectList.h"
#include "engine/script/KThread.h"

namespace KEngine {

class KArchive;

class KObject : public Managed {
public:
    // Levels of one tree, the root counted; also the cap on nesting in object text.
    static constexpr int kMaxDepth = 64;
    // Objects of one tree: prefabs cloned into prefabs grow a tree exponentially with the text.
    static constexpr int kMaxTreeObjects = 4096;
    // Flag bit 0: a prefab that level editors may not place.
    static constexpr uint32_t kFlagNotPlaceable = 1;

    // Stores the class and name only; the script object comes with Create.
    KObject(Script::KClass* scriptClass, const char* name);
    ~KObject() override;

    // Builds a T whole, then starts its script (the two-phase creation above).
    template <typename T>
    static KUnknownPtr<T> Create(Script::KClass* scriptClass, const char* name)
    {
        KUnknownPtr<T> object(new T(scriptClass, name));
        object->StartScript();
        return object;
    }
    // A ClassFactory that creates T objects.
    template <typename T>
    static void Factory(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
    {
        *out = Create<T>(scriptClass, name);
    }
    // The object a factory made, null when it is no KObject.
    static KUnknownPtr<KObject> FromManaged(const KUnknownPtr<Managed>& object);

    // [SECTION] Virtual operations, in slot order after the destructor

    // Calls Init of every child in order.
    virtual void Init();
    // Calls Update of every child in order; a child destroyed by its own call ends the walk.
    virtual void Update(float dt);
    // Appends the child at the end of the children list (out of the list it was in) and becomes
    // its parent. Refused, with a log line and status 1, for an unnamed child, a name another
    // child has, the object itself or one of its parents, and a tree deeper than kMaxDepth or
    // larger than kMaxTreeObjects; refused silently for a null or destroyed child or parent.
    virtual bool Attach(KObject* child);
    // Takes one of the children out of the list; false for a destroyed child or one that is not
    // a child of this object. The caller holds a reference when it wants to keep the child.
    virtual bool Detach(KObject* child);
    // A new object of this class: the name given, this object's variables, clones of the
    // children in order, and as source prefab this object's name when it is a prefab definition
    // (it has a file name), else this object's source prefab. Null when no factory builds the class.
    virtual KUnknownPtr<KObject> Clone(const KString& cloneName);
    // One assignment "name = value;" from the archive's lexer, after the name, into the script
    // object. False without a message when there is no script object; logged when the read fails.
    virtual bool Read(const KString& variableName, KArchive& archive);
    // The serialised variables, only those that differ from the source prefab's when there is one.
    virtual void Write(KArchive& archive);
    virtual void SetFlags(uint32_t newFlags);

    // [SECTION] Names and tree

    const KString& GetName() const { return name; }
    void SetName(const KString& newName) { name = newName; }
    const KString& GetFileName() const { return fileName; }
    void SetFileName(const KString& newFileName) { fileName = newFileName; }
    const KString& GetSourcePrefab() const { return sourcePrefab; }
    void SetSourcePrefab(const KString& prefab) { sourcePrefab = prefab; }
    uint32_t GetFlags() const { return flags; }
    Script::KClass* GetClass() const { return scriptClass; }
    // Null when the class is null or the script object could not be made. Inline: every
    // update of every object asks for it.
    Script::KThread* GetScriptObject() const { return scriptObject.Live(); }

    KObject* GetParent() const { return parent; }
    const KObjectList& Children() const { return children; }
    // The names from the root down, joined with ".".
    KString GetFullName() const;
    void GetChildren(KArray<KUnknownPtr<KObject>>& out) const;
    // The child of that name (hash, then bytes), or null.
    KObject* FindChild(const KString& childName) const;

    // [SECTION] Prefabs (Prefabs.cpp)

    // Scans every "Data\Prefabs\*.pfb", loose and in paks, then parses every definition; true.
    static bool LoadPrefabs();
    // While prefabs are being parsed, a pending definition of that name is parsed now; otherwise
    // the newest loaded prefab of that name. Logged when there is none.
    static KUnknownPtr<KObject> FindPrefab(const KString& prefabName);
    // Parses the pending definition of that name into a loaded prefab; null when there is none,
    // it fails, or it is part of a cycle.
    static KUnknownPtr<KObject> ParsePrefab(const KString& prefabName);

protected:
    // Runs after the script constructor and initial state: a class writes the script variables
    // its native part sets, after calling its base's.
    virtual void WriteScriptDefaults() {}
    // Leaves the list, destroys the children, runs the script destructor. A derived class leaves
    // its own lists first, then calls this.
    void Dispose() override;

    // Visits the children as Init and Update do: a reference held on the current one, and the
    // walk ends when the visit destroyed it.
    template <typename Visit>
    void ForEachChild(Visit visit)
    {
        KUnknownPtr<KObject> child(children.Head());
        while (child) {
            visit(*child.Get());
            if (!child) break;
            child = KUnknownPtr<KObject>(KObjectList::Next(child.Get()));
        }
    }

private:
    friend class KObjectList;

    void StartScript();
    // Levels from the root down to this object, and of the tree below and including it.
    int Depth() const;
    int Height() const;
    const KObject* Root() const;
    // Adds to the object counts of the parent and every object above it.
    void CountInParents(int delta);

    KObjectLinks links;
    KString name;
    KString fileName;
    KString sourcePrefab;
    uint32_t flags = 0;
    Script::KClass* scriptClass = nullptr;
    KUnknownPtr<Script::KThread> scriptObject;
    KObject* parent = nullptr;  // not counted: the parent holds the child
    KObjectList children;
    int treeObjects = 1;  // this object and every object below it
};

}  // namespace KEngine
