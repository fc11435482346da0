// The mesh loader over hostile files, as KMesh::GetMesh reads them on the software device; an
// accepted mesh's faces must name its own vertices.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/resources/KMesh.h"
#include "fuzz/FuzzDevice.h"
#include "render/SoftwareMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDevice::Start();
    const std::string path = FuzzDevice::WriteInput("fuzz_mesh", ".msh", data, size);
    if (path.empty()) return 0;

    KEngine::KUnknownPtr<KEngine::KMesh> mesh = KEngine::KMesh::GetMesh(path.c_str());
    if (!mesh.IsNull()) {
        auto* renderMesh = static_cast<KEngine::Render::SoftwareMesh*>(mesh->GetRenderMesh().Get());
        if (!renderMesh) __builtin_trap();
        const uint32_t* faces = renderMesh->LockFaces();
        for (int i = 0; i < renderMesh->GetFaceCount() * 3; ++i)
            if (faces[i] >= uint32_t(renderMesh->VertexCount())) __builtin_trap();
        renderMesh->UnlockFaces();
    }
    mesh.Release();
    KEngine::MeshCache::Clear();
    return 0;
}
