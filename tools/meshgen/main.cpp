// karvex_meshgen: writes mesh files (cubes, grids and two-frame morphs) and shows what the engine
// makes of a mesh file.
//
//     karvex_meshgen cube OUT SIZE [smooth MODE] [uv] [morph SCALE]
//     karvex_meshgen grid OUT COLUMNS ROWS CELL [smooth MODE] [uv SCALE] [morph SCALE]
//     karvex_meshgen dump FILE
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMesh.h"
#include "render/SoftwareDevice.h"
#include "render/SoftwareMesh.h"
#include "tools/meshgen/MeshWriter.h"
#include "tools/toolargs/ToolArgs.h"

namespace {

using KTools::Failure;
using KTools::Integer;
using KTools::Real;
using KTools::Words;

// Returns the exit code so that main can end with it directly.
int Usage()
{
    std::fprintf(stderr, "usage: karvex_meshgen cube OUT SIZE [smooth MODE] [uv] [morph SCALE]\n"
                         "       karvex_meshgen grid OUT COLUMNS ROWS CELL [smooth MODE] [uv SCALE] [morph SCALE]\n"
                         "       karvex_meshgen dump FILE\n"
                         "MODE: 0 flat, 1 one smoothing group, 2 one group written per face\n");
    return 1;
}

// The defaults give a flat-shaded mesh of one frame without texture coordinates.
struct Options {
    uint8_t smoothing = 0;
    bool uv = false;
    float uvScale = 1.0f;
    bool morph = false;
    float morphScale = 1.0f;
};

// False for an unknown or incomplete option.
bool ParseOptions(const Words& words, size_t at, bool uvTakesScale, Options& options)
{
    // Options may come in any order, and a repeated one overwrites the earlier value. A key that
    // lacks its value matches no branch and ends in the final else.
    while (at < words.size()) {
        const std::string& key = words[at];
        if (key == "smooth" && at + 1 < words.size()) {
            // The range is that of the byte in the file, not just modes 0 to 2, so files with
            // other modes can be written too.
            options.smoothing = uint8_t(Integer(words[at + 1], 0, 255));
            at += 2;
        } else if (key == "uv" && (!uvTakesScale || at + 1 < words.size())) {
            options.uv = true;
            // The first step lands on the scale and the next one passes it. For a cube "uv" is a
            // single word, so in "uv 4" the 4 is read as an unknown key and refused.
            if (uvTakesScale) options.uvScale = Real(words[++at]);
            ++at;
        } else if (key == "morph" && at + 1 < words.size()) {
            options.morph = true;
            options.morphScale = Real(words[at + 1]);
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

void WriteWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // One test covers both steps: a stream that failed to open stays failed through the write.
    if (!out) throw Failure{"cannot write '" + path + "'"};
}

// [SECTION] dump

int Dump(const std::string& path)
{
    KEngine::KStartupInfo startup;
    startup.objectPool = KEngine::GetObjectPool();
    KEngine::Render::SoftwareDevice device;
    if (!device.Init(&startup, nullptr)) throw Failure{"the render device cannot start"};
    // The device has to be in place before GetMesh, because the render mesh read below is made by
    // it.
    KEngine::SetRenderDevice(&device);

    // The result is carried to the end instead of returned early, so that a refused file goes
    // through the same teardown.
    int result = 0;
    {
        // The pointer lives in this inner block so that it is gone before the cache is cleared and
        // the device shut down.
        KEngine::KUnknownPtr<KEngine::KMesh> mesh = KEngine::KMesh::GetMesh(path.c_str());
        if (mesh.IsNull()) {
            std::fprintf(stderr, "Error: the engine refuses '%s'\n", path.c_str());
            result = 1;
        } else {
            // The tool's own device made it.
            auto* renderMesh = static_cast<KEngine::Render::SoftwareMesh*>(mesh->GetRenderMesh().Get());
            // The format is a set of bits; this one decides whether the texture stream is asked
            // for at all.
            const bool textured = renderMesh->VertexFormat() & KEngine::kVertexTextureCoordinates;
            std::printf("format %u vertices %d faces %d frames %d\n", renderMesh->VertexFormat(),
                        renderMesh->VertexCount(), renderMesh->GetFaceCount(), renderMesh->GetFrameCount());
            for (const KEngine::MeshAnimation& animation : mesh->animations)
                std::printf("animation %s first %d frames %d rate %g\n", animation.name.CStr(), animation.firstFrame,
                            animation.frameCount, double(animation.frameRate));
            // Three indices per face in one flat array: face 2 is at 6, 7 and 8.
            const uint32_t* faces = renderMesh->LockFaces();
            for (int i = 0; i < renderMesh->GetFaceCount(); ++i)
                std::printf("face %d %u %u %u\n", i, faces[i * 3], faces[i * 3 + 1], faces[i * 3 + 2]);
            renderMesh->UnlockFaces();
            // The stream pointers taken below are used only between this lock and its unlock.
            renderMesh->LockVertices();
            for (int f = 0; f < renderMesh->GetFrameCount(); ++f) {
                // GetVertexStream fills in each stream's stride, which can differ from stream to
                // stream.
                int ps = 0, ns = 0, ts = 0;
                const char* p = reinterpret_cast<const char*>(renderMesh->GetVertexStream(f, KEngine::kStreamPosition, ps));
                const char* n = reinterpret_cast<const char*>(renderMesh->GetVertexStream(f, KEngine::kStreamNormal, ns));
                const char* t = textured ? reinterpret_cast<const char*>(
                                               renderMesh->GetVertexStream(f, KEngine::kStreamTextureCoordinates, ts))
                                         : nullptr;
                for (int v = 0; v < renderMesh->VertexCount(); ++v) {
                    // Strides count bytes, hence the char pointers: with a stride of 32, vertex 3
                    // starts at byte 96.
                    const float* pv = reinterpret_cast<const float*>(p + size_t(v) * size_t(ps));
                    const float* nv = reinterpret_cast<const float*>(n + size_t(v) * size_t(ns));
                    std::printf("frame %d vertex %d position %g %g %g normal %g %g %g", f, v, double(pv[0]),
                                double(pv[1]), double(pv[2]), double(nv[0]), double(nv[1]), double(nv[2]));
                    // Without texture coordinates t is null and the line ends after the normal.
                    if (t) {
                        const float* tv = reinterpret_cast<const float*>(t + size_t(v) * size_t(ts));
                        std::printf(" uv %g %g", double(tv[0]), double(tv[1]));
                    }
                    std::printf("\n");
                }
            }
            renderMesh->UnlockVertices();
        }
    }
    // The cache is emptied while the device is still up. The engine's pointer is then reset
    // because the device is a local of this function and would otherwise be left dangling.
    KEngine::MeshCache::Clear();
    KEngine::SetRenderDevice(nullptr);
    device.Shutdown();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's name is dropped, so args[0] is the command and args[1] the file.
    const Words args(argv + 1, argv + argc);
    try {
        Options options;
        // The size test comes first so that the indexing is valid; options start after the three
        // fixed words. If they do not parse, no later branch matches either and control reaches
        // Usage.
        if (args.size() >= 3 && args[0] == "cube" && ParseOptions(args, 3, false, options)) {
            KTools::MeshFileSpec spec = KTools::MakeCube(Real(args[2]), options.smoothing, options.uv);
            // The morph comes last because it scales the finished positions into the second frame.
            if (options.morph) spec = KTools::MakeMorph(spec, options.morphScale);
            WriteWhole(args[1], KTools::WriteMeshFile(spec));
            return 0;
        }
        if (args.size() >= 5 && args[0] == "grid" && ParseOptions(args, 5, true, options)) {
            // At least 1 keeps MakeGrid's divisions valid. At most 1000 gives 1001 x 1001 =
            // 1002001 vertices and 2000000 faces, well within 32 bits.
            const uint32_t columns = uint32_t(Integer(args[2], 1, 1000)), rows = uint32_t(Integer(args[3], 1, 1000));
            KTools::MeshFileSpec spec =
                KTools::MakeGrid(columns, rows, Real(args[4]), options.smoothing, options.uv, options.uvScale);
            if (options.morph) spec = KTools::MakeMorph(spec, options.morphScale);
            WriteWhole(args[1], KTools::WriteMeshFile(spec));
            return 0;
        }
        if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "Error: %s\n", failure.message.c_str());
        return 1;
    } catch (const std::exception& error) {
        // Standard library errors, such as running out of memory for a large grid, also end in a
        // message and exit code 1.
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    }
    // Reached when no command matched, the words were too few or an option was refused.
    return Usage();
}
