// The scene's native classes bound to their script classes, and LevelInfo, the per-level settings
// object.
//
// The factory list after RegisterSceneClasses: the engine base's "ClassObject", "ClassModel",
// "ClassTexture", "ClassMultilayer", then "ClassLevelInfo", "ClassEntity", "ClassParticleSystem",
// "ClassSprite", "ClassModel", "ClassLand" and "ClassEdging".
// The other drawing classes take their places after these, so a later "ClassModel" entry
// replaces the base's.
#pragma once

#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/KObject.h"

namespace KEngine {

class KApplication;

// A level's settings: its Init gives the scene its depth scale from ScaleZ (1.0 when the level
// file leaves it out). The application destroys it right after.
class LevelInfo : public KObject {
public:
    using KObject::KObject;
    void Init() override;

protected:
    void WriteScriptDefaults() override;
};

void CreateLevelInfo(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);
void CreateEntity(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

// The base registration, then the scene classes (the game's RegisterClasses calls it first).
void RegisterSceneClasses(KApplication& application);

}  // namespace KEngine
