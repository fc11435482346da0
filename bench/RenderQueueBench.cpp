// Loading a generated 50,000-face smoothed mesh through the mesh cache on the software device,
// the file read from disk each time. Run pinned: taskset -c N bench_render_queue
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMesh.h"
#include "render/SoftwareDevice.h"
#include "tools/meshgen/MeshWriter.h"

namespace {

void BM_LoadSmoothedMesh(benchmark::State& state)
{
    KEngine::KStartupInfo startup;
    startup.objectPool = KEngine::GetObjectPool();
    KEngine::Render::SoftwareDevice device;
    if (!device.Init(&startup, nullptr)) {
        state.SkipWithError("the device cannot start");
        return;
    }
    KEngine::SetRenderDevice(&device);
    // 125 x 200 cells, two faces each.
    const std::string bytes = KTools::WriteMeshFile(KTools::MakeGrid(125, 200, 1.0f, 1, true, 1.0f));
    const std::string path = "/tmp/bench_render_queue_mesh.msh";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    int faces = 0;
    for (auto _ : state) {
        KEngine::KUnknownPtr<KEngine::KMesh> mesh = KEngine::KMesh::GetMesh(path.c_str());
        if (mesh.IsNull()) {
            state.SkipWithError("the mesh did not load");
            break;
        }
        faces = mesh->GetRenderMesh()->GetFaceCount();
        mesh.Release();
        KEngine::MeshCache::Clear();
    }
    state.counters["faces"] = faces;
    std::remove(path.c_str());
    KEngine::SetRenderDevice(nullptr);
    device.Shutdown();
}
BENCHMARK(BM_LoadSmoothedMesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
