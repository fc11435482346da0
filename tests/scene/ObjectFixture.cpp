/*
 * Runs scene objects against a small script program and records in the log the order in which
 * their native and script halves come and go. A test calls Start, which puts the assembled program
 * where InitScripts finds it; the application's hooks supply the factories and the native
 * function. Objects then come from Make, from archive text or from prefab text. The factory list,
 * the prefab registry and the object pool are shared by the whole process, so TearDown empties the
 * first two and compares the pool's live count with the one taken in SetUp.
 */
#include "tests/scene/ObjectFixture.h"

#include "engine/foundation/Log.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/Prefabs.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "tests/script/ScriptTestText.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace KTest {

// The offsets here must agree with the kAt constants: pair takes two ints from 68 to 76, where da
// starts. "resize 0" and "resize 1" name the functions of Global by number; they differ in element
// size, 4 bytes for an int and 8 for a vec2. hidden and Item lack "serialised", Item is also the
// name of a class, and Orphan has no base. Construct stores 5 in s[4], the Color of Probe, before
// it logs.
const char* const kObjectProgram = R"(
native ProbeLog 100
enum Kind Red Green Blue
struct Point
  field x int 0
  field y float 4
end
class Global
  size 8
  function ResizeInts 0 8 @resizeInts
  function ResizeVec2 1 8 @resizeVec2
end
class ClassObject
  size 96
  var b bool 4 serialised
  var i int 8 serialised
  var f float 12 serialised
  var s string 16 serialised
  var e enum 20 serialised param Kind
  var st struct 24 serialised param Point
  var v2 vec2 32 serialised
  var v3 vec3 40 serialised
  var v4 vec4 52 serialised
  var pair int 68 serialised count 2
  var da int 76 serialised count 0 resize 0
  var dv vec2 80 serialised count 0 resize 1
  var ref object 84 serialised
  var hidden int 88
  var Item int 92
end
class ClassModel
  base ClassObject
  size 96
end
class Item
  base ClassObject
  size 96
end
class Derived
  base ClassObject
  size 96
end
class Orphan
  size 8
  var i int 4 serialised
end
class Probe
  size 8
  var Color int 4 serialised
  constructor 1
  destructor 2
  function Construct 1 8 @construct
  function Destruct 2 8 @destruct
end
code
resizeInts:                 ; (pointer to the array variable, new count)
  aresize *f[-8], f[-4], 4
  ret 8
resizeVec2:
  aresize *f[-8], f[-4], 8
  ret 8
construct:
  mov s[4], 5
  ncall !ProbeLog
  ret 0
destruct:
  ncall !ProbeLog
  ret 0
)";

namespace {

// Must equal the number after "native ProbeLog" in the program, as the function is installed by
// number.
constexpr uint32_t kProbeLogNative = 100;

// Only the constructor and destructor of Probe call this, so the owner is cast without a check.
// Color is read from the thread's data, and IsDead chooses the word that tells the two calls apart
// in the log.
int Native_ProbeLog(KThread* thread, Managed* owner)
{
    auto* probe = static_cast<ProbeObject*>(owner);
    Log("%s '%s': state %i, %i children, Color %i\n", thread->IsDead() ? "gone" : "script", probe->GetName().CStr(),
        probe->nativeState, probe->Children().Count(), ScriptArena::ReadInt(thread->Data() + kAtColor));
    return 0;
}

}  // namespace

// [SECTION] Probe

ProbeObject::ProbeObject(KClass* scriptClass, const char* name) : KObject(scriptClass, name), nativeState(42) {}

ProbeObject::~ProbeObject()
{
    nativeState = 0;
    Log("~ProbeObject '%s'\n", GetName().CStr());
}

// Writes 7 over whatever the base wrote, where the script constructor stores 5, so the Color shows
// which of the two ran last.
void ProbeObject::WriteScriptDefaults()
{
    KObject::WriteScriptDefaults();
    ScriptArena::WriteInt(GetScriptObject()->Data() + kAtColor, kNativeColor);
    Log("defaults '%s'\n", GetName().CStr());
}

// Logs before the base runs, so the line comes ahead of anything the base's Dispose logs.
void ProbeObject::Dispose()
{
    Log("leaves its lists '%s'\n", GetName().CStr());
    KObject::Dispose();
}

// [SECTION] Application

void ObjectApplication::RegisterClasses()
{
    KApplication::RegisterClasses();
    ClassFactoryList::Append("Probe", &KObject::Factory<ProbeObject>);
    // The list is read here, so a test must fill extraFactories before it calls Start.
    for (const auto& [name, factory] : extraFactories) ClassFactoryList::Append(name, factory);
}

void ObjectApplication::RegisterNatives()
{
    KApplication::RegisterNatives();
    KProgram::Get().Natives().Install(kProbeLogNative, &Native_ProbeLog);
}

// Holds a reference to each loaded object until TearDown clears the list.
void ObjectApplication::OnObjectLoaded(KUnknownPtr<Managed> object) { loaded.push_back(KObject::FromManaged(object)); }

// [SECTION] Fixture

void ObjectFixture::SetUp()
{
    ScriptFixture::SetUp();
    liveBefore = GetObjectPool()->LiveCount();
    working = std::make_unique<WorkingFolder>(temp.Path());
    InstallDefaultRegistrars();
}

// References go first, then the registries, then the working folder. The live count is compared
// last, when the test's own locals are gone too, so a difference means that something still holds
// an object or released one too many.
void ObjectFixture::TearDown()
{
    application.loaded.clear();
    ReleaseAllPrefabs();
    PrefabRegistry::Clear();
    ClassFactoryList::Clear();
    KApplication::SetDefaultRegistrars(nullptr, nullptr);
    working.reset();
    ScriptFixture::TearDown();
    EXPECT_EQ(GetObjectPool()->LiveCount(), liveBefore) << "objects left";
}

bool ObjectFixture::Start(const std::string& program)
{
    std::vector<uint8_t> bytes = Assembled(program);
    // Built from iterators, so zero bytes in the program do not cut the string short.
    temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    return InitScripts(application);
}

// Returns null, with no name set, when the class yields no object.
KUnknownPtr<KObject> ObjectFixture::Make(const char* className, const char* name)
{
    KUnknownPtr<KObject> object = KObject::FromManaged(CreateNativeObjectByName(className));
    if (object) object->SetName(name);
    return object;
}

int32_t ObjectFixture::IntAt(const KObject* object, uint32_t offset)
{
    return ScriptArena::ReadInt(object->GetScriptObject()->Data() + offset);
}

void ObjectFixture::SetIntAt(KObject* object, uint32_t offset, int32_t value)
{
    ScriptArena::WriteInt(object->GetScriptObject()->Data() + offset, value);
}

// The stream reads the string's own memory, hence the const_cast; it is opened for reading only.
// Objects that come back null are left out, so the result can be shorter than the text suggests.
std::vector<KUnknownPtr<KObject>> ObjectFixture::ReadAll(const std::string& text)
{
    KMemoryStream stream(const_cast<char*>(text.data()), int(text.size()));
    stream.OpenRead();
    KArchive archive;
    archive.OpenRead(&stream);
    std::vector<KUnknownPtr<KObject>> objects;
    while (!archive.Lexer().IsAtEnd())
        if (KUnknownPtr<KObject> object = archive.ReadObject()) objects.push_back(object);
    return objects;
}

std::string ObjectFixture::Written(KObject* object, bool headerOnly)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    KArchive archive;
    archive.OpenWrite(&stream);
    archive.WriteObject(object, headerOnly);
    return Script::Testing::WithoutCarriageReturns(stream.Data(), stream.GetSize());
}

// Scanning only queues the prefabs; the second call parses them, and its result is returned.
int ObjectFixture::LoadPrefabText(const std::string& text, const char* fileName)
{
    KMemoryStream stream(const_cast<char*>(text.data()), int(text.size()));
    stream.OpenRead();
    ScanPrefabStream(stream, KString(fileName));
    return ParsePendingPrefabs();
}

}  // namespace KTest
