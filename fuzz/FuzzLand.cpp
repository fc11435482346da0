// Hostile bytes as the body of a "ClassLand" object: read, initialised on the software device
// (its contour triangulated and textured), every face's vertices checked against the mesh's
// vertex count, then written and read back.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/KArchive.h"
#include "engine/scene/Land.h"
#include "fuzz/SceneFuzz.h"
#include "render/SoftwareMesh.h"

using namespace KEngine;

namespace {

// Wraps the input as the body of one object, reads it, initialises what came out and checks the
// faces of each Land. The objects are then written, and that text is read and written once more,
// without a second Init or a comparison. Both lists are destroyed at the end of the run.
std::vector<KUnknownPtr<KObject>> ReadAll(std::string text)
{
    std::vector<KUnknownPtr<KObject>> objects;
    KMemoryStream stream(text.data(), int(text.size()));
    stream.OpenRead();
    KArchive archive;
    if (!archive.OpenRead(&stream)) return objects;
    while (!archive.Lexer().IsAtEnd()) {
        const int before = stream.Tell();
        if (KUnknownPtr<KObject> object = archive.ReadObject()) objects.push_back(object);
        else if (stream.Tell() == before) break;
    }
    return objects;
}

std::string WriteAll(const std::vector<KUnknownPtr<KObject>>& objects)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    KArchive archive;
    archive.OpenWrite(&stream);
    for (const KUnknownPtr<KObject>& object : objects) archive.WriteObject(object.Get(), false);
    return std::string(stream.Data(), size_t(stream.GetSize()));
}

void CheckFaces(Land& land)
{
    // The cast gives null for a missing mesh or one of another type, and there is then nothing to
    // check.
    auto* mesh = dynamic_cast<Render::SoftwareMesh*>(land.Mesh());
    if (!mesh) return;
    const uint32_t* faces = mesh->LockFaces();
    if (!faces) __builtin_trap();
    // A face takes three indices: 2 faces mean 6 entries to check, and with 4 vertices index 3
    // passes while 4 traps.
    for (int i = 0; i < 3 * mesh->GetFaceCount(); ++i)
        if (faces[i] >= uint32_t(mesh->VertexCount())) __builtin_trap();
    mesh->UnlockFaces();
    if (land.Item().slots[0].faceCount != mesh->GetFaceCount()) __builtin_trap();
}

void DestroyAll(std::vector<KUnknownPtr<KObject>>& objects)
{
    for (KUnknownPtr<KObject>& object : objects) DestroyManaged(object.Get());
    objects.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    SceneFuzz::Start("fuzz_land");
    // The bytes may close the brace themselves and go on with further objects, so the list can
    // hold none, one or several, and not only Land; hence the cast before CheckFaces.
    std::vector<KUnknownPtr<KObject>> objects =
        ReadAll("ClassLand \"land\" {\n" + std::string(reinterpret_cast<const char*>(data), size) + "\n}\n");
    for (KUnknownPtr<KObject>& object : objects) {
        object->Init();
        if (auto* land = dynamic_cast<Land*>(object.Get())) CheckFaces(*land);
    }
    std::vector<KUnknownPtr<KObject>> again = ReadAll(WriteAll(objects));
    WriteAll(again);
    DestroyAll(objects);
    DestroyAll(again);
    return 0;
}
