/*
 * Keeps one process-wide list of class names with their factories, and creates native objects
 * through it. Registered nodes have no effect until BindFactories copies their factories onto the
 * loaded script classes. Creation then reads only the classes, walking up the bases, so a node
 * added later needs another BindFactories.
 */
#include "engine/script/ClassFactoryList.h"

#include "engine/script/KProgram.h"

namespace KEngine::Script {

namespace {

struct FactoryNodes {
    ClassFactoryList::Node* head = nullptr;
    ClassFactoryList::Node* tail = nullptr;
};

FactoryNodes& Nodes()
{
    // Built on first use, so registration also works from static initialisers, whatever order they
    // run in.
    static FactoryNodes nodes;
    return nodes;
}

}  // namespace

// [SECTION] The list

ClassFactoryList::Node* ClassFactoryList::Append()
{
    FactoryNodes& nodes = Nodes();
    Node* node = new Node;
    node->previous = nodes.tail;
    (nodes.tail ? nodes.tail->next : nodes.head) = node;
    nodes.tail = node;
    return node;
}

void ClassFactoryList::Append(const char* className, ClassFactory factory)
{
    Node* node = Append();
    node->className = className;
    node->factory = factory;
}

ClassFactoryList::Node* ClassFactoryList::Head() { return Nodes().head; }

void ClassFactoryList::Clear()
{
    FactoryNodes& nodes = Nodes();
    for (Node* node = nodes.head; node;) {
        // Read before the delete, since the node is gone afterwards.
        Node* next = node->next;
        delete node;
        node = next;
    }
    nodes = FactoryNodes{};
}

void ClassFactoryList::BindFactories()
{
    for (Node* node = Head(); node; node = node->next)
        if (KClass* scriptClass = KClass::LookupClass(node->className)) scriptClass->factory = node->factory;
}

// [SECTION] Creation

ClassFactory FindClassFactory(const KClass* scriptClass)
{
    // The loader has ruled out base cycles.
    for (const KClass* k = scriptClass; k; k = k->base)
        if (k->factory) return k->factory;
    return nullptr;
}

KUnknownPtr<Managed> CreateNativeObject(KClass* scriptClass)
{
    KUnknownPtr<Managed> object;
    // The original class is passed on even when the factory came from a base, so a derived script
    // class keeps its own identity.
    if (ClassFactory factory = FindClassFactory(scriptClass)) factory(&object, scriptClass, nullptr);
    return object;
}

KUnknownPtr<Managed> CreateNativeObjectByName(const char* className)
{
    KClass* scriptClass = KClass::LookupClass(className);
    return scriptClass ? CreateNativeObject(scriptClass) : KUnknownPtr<Managed>();
}

}  // namespace KEngine::Script
