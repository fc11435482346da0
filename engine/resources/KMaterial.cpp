/*
 * Turns script objects that describe materials into render materials of the device. GetMaterial
 * looks a name up in the material list, creates a texture material if there is none, and has it
 * build its render material on the first request. Building copies script variables into a
 * KMaterialDesc, loads textures through a cache shared by name, and passes the result to the
 * device. The list holds a reference of its own to each member, which Dispose or
 * ReleaseAllMaterials gives back.
 */
#include "engine/resources/KMaterial.h"

#include <array>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/platform/Window.h"
#include "engine/scene/KArchive.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/KVariable.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptException.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

using Script::ScriptArena;
using Script::ScriptVariable;

namespace {

using MaterialListType = IntrusiveList<KMaterial, &KMaterial::listLink>;

MaterialListType& Materials()
{
    static MaterialListType list;
    return list;
}

// Keeps a reference to the texture under the exact name it was asked for, so the texture stays
// loaded until ReleaseAllMaterials empties the cache.
struct TextureCacheEntry {
    KString name;
    KUnknownPtr<KRenderTexture> texture;
};

KArray<TextureCacheEntry>& TextureCache()
{
    static KArray<TextureCacheEntry> cache;
    return cache;
}

// [SECTION] Script variables, found once per class

ScriptVariable<int32_t> twoSidedVar("bTwoSided");
ScriptVariable<int32_t> sortFacesVar("bSortFaces");
ScriptVariable<int32_t> noDepthTestVar("bNoDepthTest");
ScriptVariable<int32_t> noDepthWriteVar("bNoDepthWrite");
ScriptVariable<int32_t> alphaTestVar("bAlphaTest");
ScriptVariable<int32_t> forceFogVar("bForceFog");
ScriptVariable<float> alphaRefVar("fAlphaRef");
ScriptVariable<std::array<float, 4>> fogColorVar("FogColor");
ScriptVariable<int32_t> depthOffsetVar("DepthOffset");
ScriptVariable<uint32_t> textureVar("Texture");  // a string handle
ScriptVariable<int32_t> blendModeVar("BlendMode");
ScriptVariable<uint32_t> stagesVar("Stages");  // a dynamic array

// A handle that leads to no string gives an empty path, which TextureMaterial treats as having no
// texture.
KString TextureOf(const Script::KThread& object)
{
    const KString* text = Script::FindScriptString(textureVar.Get(object));
    return text ? *text : KString();
}

KRenderDevice* Device() { return GetRenderDevice(); }

// The previous render material is dropped first, so without a device the caller is left with none,
// not with an outdated one.
KUnknownPtr<KRenderMaterial> BuildRenderMaterial(const KMaterialDesc& desc, KUnknownPtr<KRenderMaterial>& out)
{
    out.Release();
    if (KRenderDevice* device = Device()) device->CreateMaterial(kMaterialKindStandard, desc, out);
    return KUnknownPtr<KRenderMaterial>::FromLive(out);
}

// [SECTION] The stage structure of "ClassMultilayer"

// Byte layout of one element of Stages: blend mode, texture path, fourteen floats, keys.
constexpr uint32_t kStageBlendAt = 0, kStageTextureAt = 4, kStageParametersAt = 8;
// With fourteen floats the keys word lies at 8 + 4 * 14 = 64, and a stage takes 68 bytes.
constexpr uint32_t kStageKeysAt = kStageParametersAt + 4 * kMaterialStageParameterCount;
constexpr uint32_t kStageSize = kStageKeysAt + 4;
constexpr uint32_t kStageKeySize = sizeof(KMaterialStageKey);

// True when the class's Stages is a dynamic array of structures laid out as above.
bool HasStageLayout(const Script::KClass* scriptClass)
{
    using namespace Script;
    const KVariableRecord* stages = KClass::FindVariableRecord(scriptClass, KString("Stages"));
    // A count of 0 marks a dynamic array; a fixed array has its elements in the object and no
    // array address to follow.
    if (!stages || stages->typeCode != kTypeStruct || stages->count != 0 || stages->elementSize != kStageSize)
        return false;
    const KStruct* stage = KProgram::Get().Struct(stages->typeParameter);
    if (!stage || stage->size != kStageSize) return false;
    uint32_t at = 0, floats = 0;
    bool keys = false;
    for (const KVariableRecord& field : stage->fields) {
        // The fields must follow each other without gaps, each starting where the storage of the
        // previous one ended, and nothing may come after the keys.
        if (keys || field.offset != at) return false;
        if (at == kStageBlendAt) {
            if (field.typeCode != kTypeInt || field.count != 1) return false;
        } else if (at == kStageTextureAt) {
            if (field.typeCode != kTypeString || field.count != 1) return false;
        } else if (at < kStageKeysAt) {
            // The floats may be declared singly or as fixed arrays in any split; only their order
            // and their total, checked at the end, count.
            if (field.typeCode != kTypeFloat || field.count == 0) return false;
            floats += field.count;
        } else {
            if (field.count != 0 || field.elementSize != kStageKeySize) return false;
            keys = true;
        }
        at += field.StorageSize();
    }
    return keys && floats == uint32_t(kMaterialStageParameterCount);
}

// Checked once per class; a class of another layout gets no multilayer materials.
bool StageLayoutIsKnown(const Script::KClass* scriptClass)
{
    // The answer is stored in the class under this site number, so the fields are walked and the
    // message is logged only the first time.
    static const int32_t site = Script::KClass::NewSite();
    if (!scriptClass) return false;
    int32_t known = scriptClass->SiteResult(site);
    if (known == Script::KClass::kNotLookedUp) {
        known = HasStageLayout(scriptClass) ? 1 : 0;
        if (!known)
            Log("MultilayerMaterial: class '%s' does not hold Stages as {int, string, 14 floats, 20-byte keys}; no "
                "multilayer materials.\n",
                scriptClass->name.CStr());
        scriptClass->StoreSiteResult(site, known);
    }
    return known == 1;
}

// An address that the script side rejects with an exception counts as an empty array. The callers
// then build no material, or a stage without keys, and the exception does not leave this function.
uint32_t ArrayLength(Script::ScriptAddress array)
{
    try {
        return Script::ScriptArrayLength(array);
    } catch (const Script::ScriptException&) {
        return 0;
    }
}

}  // namespace

// [SECTION] KMaterial

KMaterial::KMaterial(Script::KClass* scriptClass, const char* name) : KObject(scriptClass, name)
{
    // Each material lists itself on construction, whether it comes from a factory, a folder or
    // FindOrCreate.
    Materials().PushFront(this);
    AddRef();  // the list's own reference
}

KMaterial::~KMaterial() = default;

void KMaterial::Dispose()
{
    // The list's reference may be given back only once. The test skips this step when Dispose runs
    // again or when ReleaseAllMaterials has already unlinked the material.
    if (Materials().Contains(this)) {
        MaterialListType::Unlink(this);
        ReleaseManaged(this);
    }
    ReleaseRenderMaterial();
    KObject::Dispose();
}

void KMaterial::ReleaseRenderMaterial() { renderMaterial.Release(); }

// Copies the states that the material classes have in common. Without a description or a script
// object, desc stays as it was.
void KMaterial::FillRenderStates(KMaterialDesc* desc) const
{
    const Script::KThread* object = GetScriptObject();
    if (!desc || !object) return;
    // Only the bits owned by the material are cleared, so a variable that is now zero switches its
    // state off while other flags survive.
    desc->flags &= ~kMaterialOwnFlags;
    const std::pair<ScriptVariable<int32_t>*, uint32_t> bits[] = {
        {&twoSidedVar, kMaterialTwoSided},     {&sortFacesVar, kMaterialSortFaces}, {&noDepthTestVar, kMaterialNoDepthTest},
        {&noDepthWriteVar, kMaterialNoDepthWrite}, {&alphaTestVar, kMaterialAlphaTest}, {&forceFogVar, kMaterialForceFog},
    };
    for (const auto& [variable, bit] : bits)
        if (variable->Get(*object)) desc->flags |= bit;
    desc->alphaReference = alphaRefVar.Get(*object);
    const std::array<float, 4> fog = fogColorVar.Get(*object);
    for (int i = 0; i < 4; ++i) desc->fogColour[i] = fog[size_t(i)];
    desc->depthOffset = depthOffsetVar.Get(*object);
}

// The name may be that of a listed material or simply a texture path, since FindOrCreate uses it
// for both. The result is empty when no render material can be built.
KUnknownPtr<KRenderMaterial> KMaterial::GetMaterial(const KString& name)
{
    KUnknownPtr<KMaterial> material = MaterialList::FindOrCreate(name);
    if (!material) {
        Log("Material '%s' not found.\n", name.CStr());
        return {};
    }
    // Later requests for the same name reuse the render material built here.
    if (!material->RenderMaterial()) material->CreateRenderMaterial();
    if (!material->RenderMaterial()) {
        // A material that cannot be built is destroyed and not kept for the next request.
        DestroyManaged(material.Get());
        Log("KMaterial::GetMaterial(): Material '%s' not found.\n", name.CStr());
        return {};
    }
    return KUnknownPtr<KRenderMaterial>(material->RenderMaterial());
}

// Only successful loads are cached, so a missing texture is asked for, and logged, again on each
// call.
KUnknownPtr<KRenderTexture> KMaterial::LoadTexture(const KString& name)
{
    for (const TextureCacheEntry& entry : TextureCache())
        if (entry.name.Equals(name)) return entry.texture;
    KUnknownPtr<KRenderTexture> texture;
    if (KRenderDevice* device = Device()) device->LoadTexture(name.CStr(), texture);
    if (!texture) {
        Log("KMaterial::LoadTexture(): Texture '%s' not found.\n", name.CStr());
        return {};
    }
    TextureCache().Append({name, texture});
    return texture;
}

// [SECTION] TextureMaterial

void TextureMaterial::WriteScriptDefaults()
{
    KMaterial::WriteScriptDefaults();
    // Set after the base class has written its defaults, so that this value is the one that stays.
    blendModeVar.Set(*GetScriptObject(), kBlendAlpha);
}

// The early returns leave an existing render material untouched; it is replaced only in
// BuildRenderMaterial, once path and texture are known to be usable.
KUnknownPtr<KRenderMaterial> TextureMaterial::CreateRenderMaterial()
{
    const Script::KThread* object = GetScriptObject();
    if (!object) return {};
    const KString path = TextureOf(*object);
    if (path.IsEmpty()) return {};
    KUnknownPtr<KRenderTexture> texture = LoadTexture(path);
    if (!texture) return {};
    KMaterialDesc desc;
    FillRenderStates(&desc);
    desc.ResizeStages(1);
    desc.stages[0].blendMode = blendModeVar.Get(*object);
    desc.stages[0].texture = texture;
    return BuildRenderMaterial(desc, renderMaterial);
}

// [SECTION] MultilayerMaterial

KUnknownPtr<KRenderMaterial> MultilayerMaterial::CreateRenderMaterial()
{
    const Script::KThread* object = GetScriptObject();
    // The layout check has to come before the reads below, which go to fixed byte offsets in the
    // script memory and would misread a class laid out differently.
    if (!object || !StageLayoutIsKnown(object->Class())) return {};
    const Script::ScriptAddress stages = stagesVar.Get(*object);
    uint32_t count = ArrayLength(stages);
    if (count == 0) return {};
    if (count > uint32_t(kMaxMaterialStages)) {
        Log("MultilayerMaterial '%s': %u stages, the first %d kept.\n", GetName().CStr(), count, kMaxMaterialStages);
        count = kMaxMaterialStages;
    }
    KMaterialDesc desc;
    FillRenderStates(&desc);
    desc.ResizeStages(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        // Stage 2 starts 2 * 68 = 136 bytes into the array, and its keys word lies at 136 + 64 =
        // 200.
        const Script::ScriptAddress element = stages + i * kStageSize;
        KMaterialStage& stage = desc.stages[int32_t(i)];
        const KString* path = Script::FindScriptString(ScriptArena::ReadWord(element + kStageTextureAt));
        // A stage without a path, or whose texture does not load, is kept with an empty texture,
        // so the stages after it keep their positions.
        if (path && !path->IsEmpty()) stage.texture = LoadTexture(*path);
        stage.blendMode = ScriptArena::ReadInt(element + kStageBlendAt);
        for (int p = 0; p < kMaterialStageParameterCount; ++p)
            stage.parameters[p] = ScriptArena::ReadFloat(element + kStageParametersAt + 4 * uint32_t(p));
        // The word is itself the address of another dynamic array, so the keys lie outside the
        // stage.
        const Script::ScriptAddress keys = ScriptArena::ReadWord(element + kStageKeysAt);
        uint32_t keyCount = ArrayLength(keys);
        if (keyCount > uint32_t(kMaxMaterialStageKeys)) {
            Log("MultilayerMaterial '%s': stage %u has %u keys, the first %d kept.\n", GetName().CStr(), i, keyCount,
                kMaxMaterialStageKeys);
            keyCount = kMaxMaterialStageKeys;
        }
        stage.ResizeKeys(int32_t(keyCount));
        for (uint32_t k = 0; k < keyCount; ++k)
            for (int v = 0; v < 5; ++v)
                stage.keys[int32_t(k)].values[v] = ScriptArena::ReadWord(keys + k * kStageKeySize + 4 * uint32_t(v));
    }
    // The five words of a key are copied as raw words. Value 2 of key 1 is read at 20 + 8 = 28
    // bytes into the keys.
    return BuildRenderMaterial(desc, renderMaterial);
}

// [SECTION] Factories

void CreateTextureMaterialObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
{
    KObject::Factory<TextureMaterial>(out, scriptClass, name);
}

void CreateMultilayerMaterialObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name)
{
    KObject::Factory<MultilayerMaterial>(out, scriptClass, name);
}

// FindOrCreate asks for "ClassTexture" by the same name, so the two strings have to stay equal.
void RegisterMaterialClasses()
{
    Script::ClassFactoryList::Append("ClassTexture", &CreateTextureMaterialObject);
    Script::ClassFactoryList::Append("ClassMultilayer", &CreateMultilayerMaterialObject);
}

// [SECTION] The material list

namespace MaterialList {

// An empty name finds nothing, so materials without a name are not returned by accident. Members
// that are no longer alive but still linked are passed over.
KUnknownPtr<KMaterial> Find(const KString& name)
{
    if (name.IsEmpty()) return {};
    for (KMaterial* member = Materials().Head(); member; member = MaterialListType::Next(member))
        if (member->IsAlive() && member->GetName().Equals(name)) return KUnknownPtr<KMaterial>(member);
    return {};
}

KUnknownPtr<KMaterial> FindOrCreate(const KString& name)
{
    if (KUnknownPtr<KMaterial> found = Find(name)) return found;
    KUnknownPtr<Managed> made = Script::CreateNativeObjectByName("ClassTexture");
    // The cast gives null both when no object was made and when the object is not a material.
    KUnknownPtr<KMaterial> material(dynamic_cast<KMaterial*>(made.Live()));
    if (!material) return {};
    // The name serves twice: here as the key that Find compares, and below as the texture path,
    // which lets a plain texture path work as a material name.
    material->SetName(name);
    if (const Script::KThread* object = material->GetScriptObject())
        Script::KStringVar::SetText(textureVar.Address(*object), name);
    return material;
}

// Returns true as soon as the folder lists a file, even if files could not be opened; those are
// skipped.
bool LoadFolder(const KString& folder)
{
    const KArray<KString> files = ListFiles(folder, KString("mtl"));
    if (files.IsEmpty()) {
        Log("Empty folder '%s'. No materials were found.\n", folder.CStr());
        return false;
    }
    for (const KString& path : files) {
        KFile file(path);
        if (!file.OpenRead()) continue;
        KArchive archive;
        archive.OpenRead(&file);
        // Materials keep themselves in the list; anything else read here goes again at once.
        while (!file.IsEof()) {
            const int before = file.Tell();
            // A failed read that still moved the position is passed over and the next object is
            // tried. One that did not move would repeat forever, so it ends the file.
            if (!archive.ReadObject() && file.Tell() == before) break;
        }
        archive.Close();
    }
    return true;
}

int32_t Count() { return Materials().Count(); }

}  // namespace MaterialList

void ReleaseAllMaterials()
{
    // Drops only the cache's references; a texture still used by a material lasts until that
    // material lets go of it.
    TextureCache().Free();
    while (KMaterial* head = Materials().Head()) {
        // Keeps the object valid between giving back the list's reference and destroying it.
        // Unlinking moves the head on, which ends the loop, and makes Dispose find the material
        // unlisted, so the reference is not released twice.
        KUnknownPtr<KMaterial> hold(head);
        MaterialListType::Unlink(head);
        ReleaseManaged(head);  // the list's reference
        DestroyManaged(head);
    }
}

}  // namespace KEngine
