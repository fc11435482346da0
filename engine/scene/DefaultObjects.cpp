/*
 * Supplies the factories of the plain and model objects and two registration callbacks for the
 * application. InstallDefaultRegistrars only hands the callbacks over; when they run, one appends
 * to the shared factory list and the other fills the native table of the program that is current
 * at that moment.
 */
#include "engine/scene/DefaultObjects.h"

#include "engine/platform/KApplication.h"
#include "engine/resources/KMaterial.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/KProgram.h"

namespace KEngine {

ModelObject::ModelObject(Script::KClass* scriptClass, const char* name) : KObject(scriptClass, name)
{
    meshItem.deviceFlag3 = 1;
}

void ModelObject::Update(float) {}

void CreatePlainObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<PlainObject>(out, scriptClass, objectName);
}

void CreateModelObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<ModelObject>(out, scriptClass, objectName);
}

// The application argument goes unused: the factory list is reached through static calls, so every
// application shares one list.
void RegisterDefaultClasses(KApplication&)
{
    Script::ClassFactoryList::Append("ClassObject", &CreatePlainObject);
    Script::ClassFactoryList::Append("ClassModel", &CreateModelObject);
    RegisterMaterialClasses();
}

void RegisterDefaultNatives(KApplication&) { Script::InstallEngineNatives(Script::KProgram::Get().Natives()); }

void InstallDefaultRegistrars() { KApplication::SetDefaultRegistrars(&RegisterDefaultClasses, &RegisterDefaultNatives); }

}  // namespace KEngine
