// Materials: the objects of the material files ("Data\Materials\*.mtl"), the global material list
// they are found in by name (newest first), the texture cache that loads each texture file once,
// and GetMaterial, the one way to something drawable by name. A name no material file defines is
// taken as a texture path.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/scene/KObject.h"

namespace KEngine {

// What is copied of a multilayer material at most; more is logged and left out.
constexpr int kMaxMaterialStages = 16;
constexpr int kMaxMaterialStageKeys = 256;

class KMaterial : public KObject {
public:
    // Puts the material at the front of the material list.
    KMaterial(Script::KClass* scriptClass, const char* name);
    ~KMaterial() override;

    // Builds the device material, keeps it and returns it; null when it cannot be built.
    virtual KUnknownPtr<KRenderMaterial> CreateRenderMaterial() = 0;
    virtual void ReleaseRenderMaterial();

    // The device material of a material name or texture path, built on first use and shared.
    static KUnknownPtr<KRenderMaterial> GetMaterial(const KString& name);
    // The cached texture of a path, loaded on first use; failures are logged and not cached.
    static KUnknownPtr<KRenderTexture> LoadTexture(const KString& name);
    // The common script variables into a description; nothing for null.
    void FillRenderStates(KMaterialDesc* desc) const;

    KRenderMaterial* RenderMaterial() const { return renderMaterial.Live(); }

    IntrusiveLink<KMaterial> listLink;

protected:
    void Dispose() override;

    KUnknownPtr<KRenderMaterial> renderMaterial;
};

// "ClassTexture": one texture (Texture, a path) drawn with BlendMode (1 unless a file says otherwise).
class TextureMaterial final : public KMaterial {
public:
    using KMaterial::KMaterial;
    KUnknownPtr<KRenderMaterial> CreateRenderMaterial() override;

protected:
    void WriteScriptDefaults() override;
};

// "ClassMultilayer": Stages, a script array of {blend mode, texture path, fourteen floats, keys}.
class MultilayerMaterial final : public KMaterial {
public:
    using KMaterial::KMaterial;
    KUnknownPtr<KRenderMaterial> CreateRenderMaterial() override;
};

void CreateTextureMaterialObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name);
void CreateMultilayerMaterialObject(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* name);
// Appends the two factories ("ClassTexture", "ClassMultilayer").
void RegisterMaterialClasses();

namespace MaterialList {
// The newest live material of that name (case-sensitive), or null.
KUnknownPtr<KMaterial> Find(const KString& name);
// That material, or a new "ClassTexture" material of that name whose Texture is the name.
KUnknownPtr<KMaterial> FindOrCreate(const KString& name);
// Reads every material file of the folder; false (logged) when it has none.
bool LoadFolder(const KString& folder);
int32_t Count();
}  // namespace MaterialList

// Clears the texture cache and destroys every material of the list.
void ReleaseAllMaterials();

}  // namespace KEngine
