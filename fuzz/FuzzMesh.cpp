// The mesh loader over hostile files, as KMesh::GetMesh reads them on the software device; an
// accepted mesh's faces must name its own vertices.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMesh.h"
#include "render/SoftwareDevice.h"
#include "render/SoftwareMesh.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = "/tmp/fuzz_mesh." + std::to_string(getpid()) + ".msh";
    return path;
}

void StartDevice()
{
    static KEngine::KStartupInfo startup;
    static KEngine::Render::SoftwareDevice device;
    static bool started = false;
    if (started) return;
    startup.objectPool = KEngine::GetObjectPool();
    if (!device.Init(&startup, nullptr)) __builtin_trap();
    KEngine::SetRenderDevice(&device);
    started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartDevice();
    FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    KEngine::KUnknownPtr<KEngine::KMesh> mesh = KEngine::KMesh::GetMesh(InputPath().c_str());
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
