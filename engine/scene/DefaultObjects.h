// The engine's default object classes and the base registration operations of the application:
// the factories of "ClassObject", "ClassModel" and the two material classes, and the engine natives.
#pragma once

#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/KObject.h"
#include "engine/scene/RenderItem.h"

namespace KEngine {

class KApplication;

// A KObject and nothing more.
class PlainObject : public KObject {
public:
    using KObject::KObject;
};

// An object whose update does nothing, so its children are not updated through it. It draws
// through its mesh item.
class ModelObject : public KObject {
public:
    ModelObject(Script::KClass* scriptClass, const char* name);
    void Update(float dt) override;

    MeshRenderItem meshItem;
};

void CreatePlainObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);
void CreateModelObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

// The base KApplication::RegisterClasses: appends "ClassObject", "ClassModel", "ClassTexture" and
// "ClassMultilayer", in that order.
void RegisterDefaultClasses(KApplication& application);
// The base KApplication::RegisterNatives: the engine natives into the program's table.
void RegisterDefaultNatives(KApplication& application);
// Installs the two as the application's base registration (once at start-up, before Init).
void InstallDefaultRegistrars();

}  // namespace KEngine
