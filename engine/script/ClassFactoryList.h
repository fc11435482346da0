// ClassFactoryList: which native class to build for a script class name, and the creation of
// native objects for script classes through it.
#pragma once

#include "engine/foundation/KUnknownPtr.h"
#include "engine/script/KClass.h"

namespace KEngine::Script {

class ClassFactoryList {
public:
    struct Node {
        Node* next = nullptr;
        Node* previous = nullptr;
        const char* className = nullptr;  // not owned: constant text
        ClassFactory factory = nullptr;
    };

    // A zeroed node at the tail, for the caller to fill.
    static Node* Append();
    // Fills a new node: the common way to register a factory.
    static void Append(const char* className, ClassFactory factory);
    static Node* Head();
    // Frees every node (process exit, tests).
    static void Clear();
    // Binds every node's factory to the script class of its name, head to tail, so that a later
    // node for the same name wins; names without a class are skipped.
    static void BindFactories();
};

// The factory of the class or of its nearest base that has one; null when none does.
ClassFactory FindClassFactory(const KClass* scriptClass);
// That factory called with the class asked for and no name; null when there is none.
KUnknownPtr<Managed> CreateNativeObject(KClass* scriptClass);
// The class looked up by name first; null when the program has no such class.
KUnknownPtr<Managed> CreateNativeObjectByName(const char* className);

}  // namespace KEngine::Script
