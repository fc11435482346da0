/*
 * Binds the scene's script class names to native factories and lets a level's script data set the
 * scene's depth scale. The factories go into a shared list that spawning looks up by script class.
 * For level settings, the default written to the script object is what Init later reads back,
 * unless something has changed it in between.
 */
#include "engine/scene/SceneClasses.h"

#include "engine/platform/KApplication.h"
#include "engine/scene/Edging.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Land.h"
#include "engine/scene/Model.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {

Script::ScriptVariable<float> scaleZVariable("ScaleZ");

}  // namespace

void LevelInfo::WriteScriptDefaults()
{
    KObject::WriteScriptDefaults();
    scaleZVariable.Set(*GetScriptObject(), 1.0f);
}

void LevelInfo::Init()
{
    KObject::Init();
    Script::KThread* script = GetScriptObject();
    // With no living script object the depth scale stays as it was.
    if (script && !script->IsDead()) SetDepthScale(scaleZVariable.Get(*script));
}

void CreateLevelInfo(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<LevelInfo>(out, scriptClass, objectName);
}

void CreateEntity(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<Entity>(out, scriptClass, objectName);
}

void RegisterSceneClasses(KApplication& application)
{
    // Qualified to run the base version: a virtual call would reach the game's override, which
    // calls this function, and never end.
    application.KApplication::RegisterClasses();
    Script::ClassFactoryList::Append("ClassLevelInfo", &CreateLevelInfo);
    Script::ClassFactoryList::Append("ClassEntity", &CreateEntity);
    Script::ClassFactoryList::Append("ClassParticleSystem", &CreateParticleSystem);
    Script::ClassFactoryList::Append("ClassSprite", &CreateSprite);
    Script::ClassFactoryList::Append("ClassModel", &CreateModel);
    Script::ClassFactoryList::Append("ClassLand", &CreateLand);
    Script::ClassFactoryList::Append("ClassEdging", &CreateEdging);
}

}  // namespace KEngine
